// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QString>

#include <memory>
#include <optional>

class PosixSpawnSandboxLauncher;

// The recognizer stand-in of tests/doubles/whisper-cli and the sandbox launchers tests run it
// under. A sandboxed run passes the stand-in nothing but its arguments, so a test tells it what to
// do through the model file it is given. Its own exit statuses: 2 for an option a real recognizer
// would refuse, 4 for an input that is not a 16 kHz mono 16-bit WAV, 6 for a model it cannot read.
namespace stand_in {

// How the stand-in answers one native step ("--quorvantis-step-v1"). It echoes the request,
// hashes the input it was given, and reports the samples it read; whatever is not set here
// follows from those: a settled position at the end of a final step's input or at the last
// 160-sample mark of any other, one segment over the settled part holding `text`, the settings
// digest and language of the request's context (else 64 '5's and the "--language" given), and a
// next context there with `promptTokens`.
struct StepAnswer {
    std::optional<qint64> atOffsetSamples16k{}; // answers only the request at this offset
    std::optional<qint64> inputSamples16k{};
    std::optional<qint64> nextSeekSamples16k{};
    std::optional<bool> eofComplete{};
    QString text{};
    std::optional<QJsonArray> segments{};
    std::optional<QString> settingsSHA256{};
    std::optional<QString> resolvedLanguage{};
    QList<qint32> promptTokens{};
    QString wrongEcho{};    // the key of an echo to answer wrongly
    bool broken = false;    // the response file loses its last byte
    bool touchModel = false; // a copy replaces the model while the step runs (its folder must be writable)

    QJsonObject toJson() const;
};

// What the stand-in does, in this order: probe the network, start a grandchild in its group,
// append what it saw to `report`, write its output, kill itself, sleep, exit.
struct Behaviour {
    QString text{};                    // written to the output base + ".txt"
    QMap<qint64, QString> textsByFrames{}; // instead of `text`: by the input's 16 kHz frame count
    QStringList texts{};               // instead of `text`: by the run's number (needs `report`)
    QByteArray textBytes{};            // instead of `text`: these bytes as they are, UTF-8 or not
    std::optional<qint64> outputBytes{}; // instead of `text`: `text` (else "x") repeated to this many bytes
    int exitCode = 0;
    double sleepSeconds = 0;
    bool sleepForever = false;
    bool grandchild = false;
    int killSignal = 0;
    std::optional<QJsonObject> probe{}; // see probeNetwork in the stand-in's Probes.h
    // Absolute path, outside the run folder, in a folder the launcher lets the stand-in write to
    // (PosixSpawnSandboxLauncher's shared writable folders).
    QString report{};
    // Native steps: the answer for the request's offset, else the one of this run in order (the
    // last one again past the end; runs are counted in `report`).
    QList<StepAnswer> steps{};
};

QString executable();
// The installed launcher's build.
QString launcher();
// Test-only builds (tests/doubles/sandbox-launchers/CMakeLists.txt), by the name that follows
// "quorvantis-sandbox-launcher-": "filter-only", "no-namespaces", "id-maps-refused" and the rest.
QString testLauncher(const QString &variant);

// The folder under `home` for the stand-in's reports (made when missing), outside every run folder,
// and the installed launcher that lets the stand-in write there too.
QString reportFolder(const QString &home);
std::shared_ptr<PosixSpawnSandboxLauncher> reportingLauncher(const QString &home);

// A GGML model header ("lmgg" and a vocabulary size) followed by `behaviour` as JSON, padded to
// 1,024 bytes.
void writeModel(const QString &path, const Behaviour &behaviour);

// The arguments of a one-shot run on `input`, writing to `outputBase` + ".txt".
QStringList oneShotArguments(const QString &model, const QString &input, const QString &outputBase);

// A WAV file of `frames` frames of silence in the given format (16-bit PCM).
void writeWav(const QString &path, qint64 frames, int sampleRate = 16000, int channels = 1);

// Writes `bytes` as the whole file at `path`, failing the test when it cannot.
void writeFile(const QString &path, const QByteArray &bytes);

// The reports the stand-in appended to `path`, one per run, in order.
QList<QJsonObject> readReports(const QString &path);

} // namespace stand_in
