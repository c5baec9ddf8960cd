// SPDX-License-Identifier: GPL-3.0-or-later
// One execution of a program in a process group of its own, against the companion stand-in.
#include "CompanionScript.h"

#include <QuorvantisLib/companion/ExecutableRun.h>

#include <tests/support/TemporaryHome.h>
#include <tests/support/ThrownError.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ExecutableRunTest {
using namespace CLIRunner;

// Each open descriptor with what it is open on.
QStringList openDescriptors()
{
    QStringList described;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &number : descriptors.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        described.append(number + u' ' + QFile::symLinkTarget(descriptors.filePath(number)));
    return described;
}

int openDescriptorCount()
{
    return int(openDescriptors().size());
}

// The descriptors the child should start with: 0 only when this process has it open and
// inheritable.
QJsonArray standardDescriptors()
{
    const int flags = ::fcntl(STDIN_FILENO, F_GETFD);
    return flags != -1 && !(flags & FD_CLOEXEC) ? QJsonArray { 0, 1, 2 } : QJsonArray { 1, 2 };
}

ExecutionRequest standInRun(const CompanionScript &script, const QStringList &arguments)
{
    return ExecutionRequest {
        .executable = CompanionScript::standIn(),
        .arguments = arguments,
        .environment = script.environment(),
        .executionTimeout = 10,
        .terminationGracePeriod = 0.5,
        .forceKillGracePeriod = 1,
        .pipeDrainTimeout = 2,
    };
}

class ExecutableRun : public testing::Test {
protected:
    TemporaryHome home;
    CompanionScript script { home.path() };
};

const auto command = &CompanionScript::command;
const auto step = &CompanionScript::step;

TEST_F(ExecutableRun, TheChildLeadsItsOwnGroupWithOnlyTheStandardDescriptorsOpen)
{
    script.write({ command({ "speak" }, { step("stdout", QStringLiteral("to stdout\n")), step("stderr", QStringLiteral("to stderr\n")) }) });
    // A descriptor of this process that is not close-on-exec must still not reach the child.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 3);

    const ProcessOutput output = runExecutable(standInRun(script, { QStringLiteral("speak") }));
    ::close(inheritable);

    EXPECT_EQ(output, (ProcessOutput { QStringLiteral("to stdout\n"), QStringLiteral("to stderr\n"), 0 }));
    const QList<QJsonObject> reports = script.reports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0][QStringLiteral("descriptors")].toArray(), standardDescriptors());
    EXPECT_EQ(reports[0][QStringLiteral("processGroup")].toInt(), reports[0][QStringLiteral("pid")].toInt());
}

// Run in a fresh copy of the test program (a death test), which closes its own descriptors as the
// case says, runs the stand-in and exits 0 when the child got the right pipes on 1 and 2 and
// `expectedDescriptors` open; it explains a mismatch on what was its standard error.
[[noreturn]] void runFromHostWith(const std::function<void()> &arrangeDescriptors, const QJsonArray &expectedDescriptors)
{
    const int explanation = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
    const auto fail = [&](const QString &why) {
        const QByteArray text = why.toUtf8() + '\n';
        [[maybe_unused]] const ssize_t written = ::write(explanation, text.constData(), size_t(text.size()));
        std::_Exit(1);
    };
    QTemporaryDir folder;
    const CompanionScript script(folder.path());
    script.write({ CompanionScript::command({ "speak" }, { CompanionScript::step("stdout", QStringLiteral("to stdout\n")),
                                                           CompanionScript::step("stderr", QStringLiteral("to stderr\n")) }) });
    arrangeDescriptors();
    ProcessOutput output;
    try {
        output = runExecutable(standInRun(script, { QStringLiteral("speak") }));
    } catch (const std::exception &error) {
        fail(QStringLiteral("the run failed: ") + QString::fromUtf8(error.what()));
    }
    if (output.standardOutput != QLatin1String("to stdout\n") || output.standardError != QLatin1String("to stderr\n"))
        fail(QStringLiteral("captured %1 and %2").arg(output.standardOutput, output.standardError));
    const QList<QJsonObject> reports = script.reports();
    if (reports.size() != 1)
        fail(QStringLiteral("%1 runs reported").arg(reports.size()));
    const QJsonArray descriptors = reports[0][QStringLiteral("descriptors")].toArray();
    if (descriptors != expectedDescriptors)
        fail(QStringLiteral("the child had ") + QString::fromUtf8(QJsonDocument(descriptors).toJson(QJsonDocument::Compact)));
    std::_Exit(0);
}

TEST_F(ExecutableRun, AHostWithoutSomeStandardDescriptorsStillGivesTheChildItsPipes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QJsonArray expected;
    };
    const Case cases[] = {
        // The first capture pipe then takes 1 and 2 in this process.
        { "1 and 2 closed", [] {
              ::close(STDOUT_FILENO);
              ::close(STDERR_FILENO);
          }, standardDescriptors() },
        // The first capture pipe then takes 0 in this process.
        { "0 closed", [] { ::close(STDIN_FILENO); }, QJsonArray { 1, 2 } },
        { "0 close-on-exec", [] { ::fcntl(STDIN_FILENO, F_SETFD, FD_CLOEXEC); }, QJsonArray { 1, 2 } },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EXIT(runFromHostWith(testCase.arrange, testCase.expected), testing::ExitedWithCode(0), "");
    }
}

TEST_F(ExecutableRun, AnExitedLeaderStillHasItsGroupTerminatedAndKeepsItsOutput)
{
    // The grandchild ignores SIGTERM, as it inherits, and holds standard output for ten seconds:
    // it gets the termination grace, then SIGKILL.
    script.write({ command({ "leave" }, { step("ignoreTerm", true), step("stdout", QStringLiteral("before the leader left\n")),
                                          step("grandchildHoldsStdoutMs", 10'000), step("exit", 0) }) });
    std::mutex lock;
    QList<ProcessLifecycleEvent> events;
    ExecutionRequest request = standInRun(script, { QStringLiteral("leave") });
    request.lifecycleObserver = [&](const ProcessLifecycleEvent &event) {
        const std::lock_guard locked(lock);
        events.append(event);
    };
    QElapsedTimer elapsed;
    elapsed.start();

    const ProcessOutput output = runExecutable(request);

    EXPECT_LT(elapsed.elapsed(), 2'000) << "the pipes were waited for beyond the grace";
    EXPECT_EQ(output, (ProcessOutput { QStringLiteral("before the leader left\n"), QString(), 0 }));
    EXPECT_EQ(events, (QList<ProcessLifecycleEvent> { ProcessLifecycleEvent::leaderExited(),
                                                      ProcessLifecycleEvent::signalSent(SIGTERM),
                                                      ProcessLifecycleEvent::signalSent(SIGKILL),
                                                      ProcessLifecycleEvent::leaderReaped(0) }));
    const QList<QJsonObject> reports = script.reports();
    ASSERT_EQ(reports.size(), 1);
    const pid_t group = reports[0][QStringLiteral("processGroup")].toInt();
    for (const ProcessEntry &entry : processTable()) {
        // A killed grandchild may wait a moment for the process that adopted it to reap it.
        EXPECT_FALSE(entry.group == group && entry.state != 'Z') << "process " << entry.pid << " of the group lives on";
    }
}

TEST_F(ExecutableRun, TheStatusIsTheExitCodeOr128PlusTheSignal)
{
    // No core file for the deliberate crash.
    rlimit coreLimit {};
    ::getrlimit(RLIMIT_CORE, &coreLimit);
    const rlimit noCore { 0, coreLimit.rlim_max };
    ::setrlimit(RLIMIT_CORE, &noCore);
    script.write({
        command({ "three" }, { step("exit", 3) }),
        command({ "crash" }, { step("stderr", QStringLiteral("crashing\n")), step("signal", SIGSEGV) }),
        command({ "killed" }, { step("signal", SIGKILL) }),
    });
    const std::pair<const char *, qint32> cases[] = { { "three", 3 }, { "crash", 139 }, { "killed", 137 } };
    for (const auto &[name, status] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(runExecutable(standInRun(script, { QString::fromLatin1(name) })).status, status);
    }
    ::setrlimit(RLIMIT_CORE, &coreLimit);
}

TEST_F(ExecutableRun, ARunThatCannotStartLeavesNothingOpen)
{
    struct Case {
        const char *name;
        QString executable;
        int failingPipe; // the pipe made that fails, counting from 1; 0 for none
        QString error;
    };
    const Case cases[] = {
        { "missing executable", home.filePath(QStringLiteral("missing/quorvantis")), 0,
          QStringLiteral("Failed to launch command: No such file or directory") },
        { "not executable", home.path(), 0, QStringLiteral("Failed to launch command: Permission denied") },
        { "second reader's capture pipe", CompanionScript::standIn(), 3,
          QStringLiteral("Failed to create capture pipe: Too many open files") },
        { "first reader's wake-up pipe", CompanionScript::standIn(), 2,
          QStringLiteral("Failed to create capture wakeup pipe: Too many open files") },
    };
    script.write({});
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const int openBefore = openDescriptorCount();
        ExecutionRequest request = standInRun(script, {});
        request.executable = testCase.executable;
        auto pipesMade = std::make_shared<int>(0);
        request.captureSystemCalls.makePipe = [pipesMade, failing = testCase.failingPipe](const QString &operation) {
            if (++*pipesMade == failing)
                throw PosixError(EMFILE, QStringLiteral("Failed to ") + operation);
            return PipeCaptureReader::makePipe(operation);
        };
        EXPECT_EQ(thrownDescription([&] { runExecutable(request); }), testCase.error);
        EXPECT_EQ(openDescriptorCount(), openBefore);
    }
    EXPECT_TRUE(script.reports().isEmpty());
}

TEST_F(ExecutableRun, AThousandRunsLeaveNoDescriptorAndNoZombieBehind)
{
    constexpr int threads = 8;
    constexpr int runsEach = 125;
    // Shared with the threads, which outlive the test if it gives up waiting for them.
    struct Runs {
        QSemaphore finished;
        std::atomic<int> echoed = 0;
        std::atomic<int> failed = 0;
    };
    const auto runs = std::make_shared<Runs>();
    const QStringList openBefore = openDescriptors();
    std::vector<std::thread> workers;
    for (int thread = 0; thread < threads; ++thread) {
        workers.emplace_back([runs] {
            ExecutionRequest echo { .executable = QStringLiteral("/bin/echo"), .arguments = { QStringLiteral("ok") },
                                    .executionTimeout = 10, .terminationGracePeriod = 0.5, .forceKillGracePeriod = 1,
                                    .pipeDrainTimeout = 2 };
            for (int run = 0; run < runsEach; ++run) {
                try {
                    if (runExecutable(echo) == ProcessOutput { QStringLiteral("ok\n"), QString(), 0 })
                        ++runs->echoed;
                } catch (const std::exception &) {
                    ++runs->failed;
                }
            }
            runs->finished.release();
        });
    }
    const bool allFinished = runs->finished.tryAcquire(threads, 120'000);
    for (std::thread &worker : workers) {
        if (allFinished)
            worker.join();
        else
            worker.detach();
    }
    ASSERT_TRUE(allFinished);

    EXPECT_EQ(runs->echoed, threads * runsEach);
    EXPECT_EQ(runs->failed, 0);
    // Tests run before this one in the same process may close descriptors of their own meanwhile:
    // a leak is a descriptor open now that was not before (the listing's own has no target).
    QStringList leaked;
    for (const QString &open : openDescriptors()) {
        if (!open.endsWith(u' ') && !openBefore.contains(open))
            leaked.append(open);
    }
    EXPECT_TRUE(leaked.isEmpty()) << leaked.join(u'\n').toStdString();
    for (const ProcessEntry &entry : processTable())
        EXPECT_FALSE(entry.parent == ::getpid() && entry.state == 'Z') << "zombie " << entry.pid;
}
}
