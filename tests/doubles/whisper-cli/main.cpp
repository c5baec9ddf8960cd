// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the whisper.cpp recognizer `whisper-cli`: it takes exactly the options the
// application passes and refuses any other with exit status 2, as the real one does. Its
// behaviour comes from the model file, since a sandboxed run passes it no other input: the GGML
// header ("lmgg" and a vocabulary size), then a JSON object (see WhisperStandIn.h in tests/support).
#include "Options.h"
#include "Probes.h"
#include "Step.h"
#include "Wav.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Exit statuses of the stand-in's own, none of them 0 or 2.
constexpr int kBadModel = 6;
constexpr int kBadInput = 4;

// The mark of the application's speech-gate build, so that a copy of the stand-in can play that
// build.
[[gnu::used]] const char kSpeechGateMark[] = "MODIFIED_QUORVANTIS_SPEECH_GATE_EXPERIMENT = 1";

std::optional<QJsonObject> readModel(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 8 || !bytes.startsWith("lmgg"))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes.mid(8).trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Another process in the stand-in's group, which sleeps until it is killed.
qint64 startGrandchild()
{
    const pid_t child = fork();
    if (child == 0) {
        for (;;)
            pause();
    }
    return child;
}

// Appends the report as one line; the number of this run, counting the lines already there.
qint64 appendReport(const QString &path, QJsonObject report)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return 1;
    file.seek(0);
    const qint64 run = file.readAll().count('\n') + 1;
    report.insert(QStringLiteral("run"), run);
    file.write(QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n');
    return run;
}

QJsonObject readRequest(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// The text of this run: the one scripted for its input's frame count, else the one scripted for
// its number, else the model's single text.
QString scriptedText(const QJsonObject &model, std::optional<qint64> frames, qint64 run)
{
    const QJsonObject byFrames = model.value(QStringLiteral("textsByFrames")).toObject();
    if (frames && byFrames.contains(QString::number(*frames)))
        return byFrames.value(QString::number(*frames)).toString();
    const QJsonArray inOrder = model.value(QStringLiteral("texts")).toArray();
    if (run >= 1 && run <= inOrder.size())
        return inOrder.at(run - 1).toString();
    return model.value(QStringLiteral("text")).toString();
}

// The bytes of the output: the model's raw bytes, else its text (or "x") repeated to the size it
// asks for, else the scripted text.
QByteArray outputBytes(const QJsonObject &model, const QString &scripted)
{
    if (model.contains(QStringLiteral("textBase64")))
        return QByteArray::fromBase64(model.value(QStringLiteral("textBase64")).toString().toLatin1());
    const qint64 size = model.value(QStringLiteral("outputBytes")).toInteger(-1);
    if (size < 0)
        return scripted.toUtf8();
    const QByteArray unit = scripted.isEmpty() ? QByteArray("x") : scripted.toUtf8();
    return unit.repeated(size / unit.size() + 1).left(size);
}

bool writeOutput(const QString &path, const QJsonObject &model, const QString &scripted)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = outputBytes(model, scripted);
    return file.write(text) == text.size();
}

void sleepAsTold(const QJsonObject &model)
{
    if (model.value(QStringLiteral("sleepForever")).toBool()) {
        for (;;)
            pause();
    }
    const double seconds = model.value(QStringLiteral("sleepSeconds")).toDouble();
    const timespec duration{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
    nanosleep(&duration, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options)
        return 2;
    const std::optional<QJsonObject> model = readModel(options->model);
    if (!model)
        return kBadModel;

    QJsonObject report{{QStringLiteral("arguments"), QJsonArray::fromStringList(options->arguments)},
                       {QStringLiteral("environment"), QJsonArray::fromStringList(environmentVariables())},
                       {QStringLiteral("workingDirectory"), currentFolder()},
                       {QStringLiteral("descriptors"), openDescriptors()},
                       {QStringLiteral("processId"), qint64(getpid())},
                       {QStringLiteral("processGroup"), qint64(getpgrp())}};
    const std::optional<WavFormat> input = readWav(options->file);
    if (!input)
        return kBadInput;
    report.insert(QStringLiteral("input"), QJsonObject{{QStringLiteral("rate"), input->sampleRate},
                                                       {QStringLiteral("channels"), input->channels},
                                                       {QStringLiteral("frames"), input->frames}});
    const QJsonObject request = options->stepMode ? readRequest(options->request) : QJsonObject();
    if (options->stepMode && request.isEmpty())
        return kBadInput;
    if (options->stepMode)
        report.insert(QStringLiteral("request"), request);
    const QJsonObject probe = model->value(QStringLiteral("probe")).toObject();
    if (!probe.isEmpty())
        report.insert(QStringLiteral("probe"), probeNetwork(probe));
    if (model->value(QStringLiteral("grandchild")).toBool())
        report.insert(QStringLiteral("grandchild"), startGrandchild());
    const QString reportPath = model->value(QStringLiteral("report")).toString();
    const qint64 run = reportPath.isEmpty() ? 1 : appendReport(reportPath, report);

    if (options->stepMode ? !answerStep(*options, request, *model, {.frames = input->frames, .run = run})
                          : options->outputText && !writeOutput(options->outputBase + QStringLiteral(".txt"), *model,
                                                                     scriptedText(*model, input->frames, run)))
        return kBadInput;
    if (const int signal = model->value(QStringLiteral("killSignal")).toInt())
        raise(signal);
    sleepAsTold(*model);
    return model->value(QStringLiteral("exitCode")).toInt();
}
