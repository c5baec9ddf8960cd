// SPDX-License-Identifier: GPL-3.0-or-later
// The companion stand-in: a program named as the companion that does only what its script says.
// It has no behaviour of its own; it stands for what a companion run must look like from outside
// (its command lines, "ERROR:" on standard output, a non-zero exit with a one-line reason on
// standard error) so that the runner can be tested against a real child process.
//
// The script is the JSON file that QUORVANTIS_COMPANION_SCRIPT names, else
// "$HOME/.quorvantis-companion-script.json":
//   { "version": "<answer to --version>",
//     "report": "<file the run reports are appended to; default: the script's path + .runs.jsonl>",
//     "commands": [ { "arguments": ["--json", "transcribe"], "steps": [ <step>, … ] }, … ] }
// A command matches when its arguments lead the command line; the first match runs. Steps, in
// order: {"stdout": text}, {"stderr": text}, {"stdoutBytes": n}, {"stderrBytes": n} (n bytes of
// "abc…z" repeated), {"error": reason} ("ERROR: <reason>" on standard output), {"sleepMs": n} (-1:
// for ever), {"ignoreTerm": true}, {"grandchildHoldsStdoutMs": n} (a grandchild keeps standard
// output open that long), {"signal": n}, {"exit": code}. Without an exit step the run ends with 0.
// No matching command: "ERROR: no scripted command" and a reason on standard error, exit 2.
//
// Each run first appends one JSON line to the report: arguments, environment, workingDirectory,
// descriptors (those open when it started, from /proc/self/fd), processGroup, pid and run (1 for the first).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <dirent.h>
#include <unistd.h>

namespace {
void writeAll(int descriptor, const QByteArray &bytes)
{
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t count = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        written += count;
    }
}

void writeAlphabet(int descriptor, qint64 count)
{
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (qsizetype index = 0; index < chunk.size(); ++index)
        chunk[index] = char('a' + index % 26);
    // 65,536 is a multiple of 26 plus 16: write whole chunks from the start of the pattern.
    for (qint64 left = count; left > 0;) {
        const qsizetype part = qsizetype(std::min<qint64>(left, chunk.size() - chunk.size() % 26));
        writeAll(descriptor, chunk.first(part));
        left -= part;
    }
}

QString scriptPath()
{
    const QString named = qEnvironmentVariable("QUORVANTIS_COMPANION_SCRIPT");
    return named.isEmpty() ? QDir::homePath() + QStringLiteral("/.quorvantis-companion-script.json") : named;
}

// The descriptors open when the program started, before it opened anything of its own: what the
// runner let it inherit.
QJsonArray startingDescriptors()
{
    QList<int> numbers;
    if (DIR *listing = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(listing);
        while (const dirent *entry = ::readdir(listing)) {
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
                numbers.append(std::atoi(entry->d_name));
        }
        ::closedir(listing);
    }
    std::sort(numbers.begin(), numbers.end());
    QJsonArray descriptors;
    for (const int number : numbers)
        descriptors.append(number);
    return descriptors;
}

void report(const QString &file, const QStringList &arguments, const QJsonArray &descriptors)
{
    QFile log(file);
    int run = 1;
    if (log.open(QIODevice::ReadOnly))
        run += int(log.readAll().count('\n'));
    log.close();
    QJsonObject environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys())
        environment.insert(name, system.value(name));
    const QJsonObject line {
        { QStringLiteral("arguments"), QJsonArray::fromStringList(arguments) },
        { QStringLiteral("environment"), environment },
        { QStringLiteral("workingDirectory"), QDir::currentPath() },
        { QStringLiteral("descriptors"), descriptors },
        { QStringLiteral("processGroup"), int(getpgrp()) },
        { QStringLiteral("pid"), int(getpid()) },
        { QStringLiteral("run"), run },
    };
    if (log.open(QIODevice::Append))
        log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

bool leads(const QJsonArray &expected, const QStringList &arguments)
{
    if (expected.size() > arguments.size())
        return false;
    for (qsizetype index = 0; index < expected.size(); ++index) {
        if (expected[index].toString() != arguments[index])
            return false;
    }
    return true;
}

int runStep(const QJsonObject &step)
{
    if (step.contains(QStringLiteral("stdout")))
        writeAll(STDOUT_FILENO, step.value(QStringLiteral("stdout")).toString().toUtf8());
    if (step.contains(QStringLiteral("stderr")))
        writeAll(STDERR_FILENO, step.value(QStringLiteral("stderr")).toString().toUtf8());
    if (step.contains(QStringLiteral("stdoutBytes")))
        writeAlphabet(STDOUT_FILENO, step.value(QStringLiteral("stdoutBytes")).toInteger());
    if (step.contains(QStringLiteral("stderrBytes")))
        writeAlphabet(STDERR_FILENO, step.value(QStringLiteral("stderrBytes")).toInteger());
    if (step.contains(QStringLiteral("error")))
        writeAll(STDOUT_FILENO, "ERROR: " + step.value(QStringLiteral("error")).toString().toUtf8() + '\n');
    if (step.contains(QStringLiteral("ignoreTerm")))
        std::signal(SIGTERM, SIG_IGN);
    if (step.contains(QStringLiteral("grandchildHoldsStdoutMs"))) {
        const int holdFor = step.value(QStringLiteral("grandchildHoldsStdoutMs")).toInt();
        if (fork() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(holdFor));
            _exit(0);
        }
    }
    if (step.contains(QStringLiteral("sleepMs"))) {
        const int sleepFor = step.value(QStringLiteral("sleepMs")).toInt();
        if (sleepFor < 0) {
            for (;;)
                pause();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepFor));
    }
    if (step.contains(QStringLiteral("signal"))) {
        const int signal = step.value(QStringLiteral("signal")).toInt();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return step.contains(QStringLiteral("exit")) ? step.value(QStringLiteral("exit")).toInt() : -1;
}
}

int main(int argc, char **argv)
{
    const QJsonArray descriptors = startingDescriptors();
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const QString path = scriptPath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        writeAll(STDOUT_FILENO, "ERROR: no companion script\n");
        writeAll(STDERR_FILENO, "no companion script at " + path.toUtf8() + '\n');
        return 2;
    }
    const QJsonObject script = QJsonDocument::fromJson(file.readAll()).object();
    const QString reportFile = script.value(QStringLiteral("report")).toString(path + QStringLiteral(".runs.jsonl"));
    report(reportFile, arguments, descriptors);

    if (arguments == QStringList { QStringLiteral("--version") }) {
        writeAll(STDOUT_FILENO, script.value(QStringLiteral("version")).toString().toUtf8() + '\n');
        return 0;
    }
    for (const QJsonValue command : script.value(QStringLiteral("commands")).toArray()) {
        if (!leads(command[QStringLiteral("arguments")].toArray(), arguments))
            continue;
        for (const QJsonValue step : command[QStringLiteral("steps")].toArray()) {
            const int exitCode = runStep(step.toObject());
            if (exitCode >= 0)
                return exitCode;
        }
        return 0;
    }
    writeAll(STDOUT_FILENO, "ERROR: no scripted command\n");
    writeAll(STDERR_FILENO, "no scripted command for: " + arguments.join(u' ').toUtf8() + '\n');
    return 2;
}
