// SPDX-License-Identifier: GPL-3.0-or-later
#include "IncludedRuntime.h"

#include "WhisperStandIn.h"

#include <QuorvantisFoundation/Sha256.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace included_runtime {

using stand_in::writeFile;

// Reads the file anew on each call. A failed open is recorded as a test failure but does not stop
// the caller, which then gets an empty array.
QByteArray standInBytes()
{
    QFile file(stand_in::executable());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

QByteArray withoutMark(const QByteArray &executable)
{
    // The debugging information may hold a second copy of the mark.
    QByteArray changed = executable;
    // With no mark to change, the result would equal the input and a test of an unmarked
    // recognizer would prove nothing.
    EXPECT_TRUE(changed.contains(kMark)) << "the stand-in carries the mark";
    // Lowering the first letter breaks the match, so searching again from the same offset moves on
    // to the next copy and the loop ends. The length stays the same: a mark at offset 100 changes
    // byte 100 alone.
    for (qsizetype at = changed.indexOf(kMark); at >= 0; at = changed.indexOf(kMark, at))
        changed[at] = 'm';
    return changed;
}

QString install(const QString &resources, const QByteArray &executable)
{
    // Only the Helpers folder is created here; the manifests and the model are written by the
    // callers that need them.
    const QString helpers = resources + QStringLiteral("/Helpers");
    EXPECT_TRUE(QDir().mkpath(helpers));
    const QString path = helpers + QStringLiteral("/whisper-cli");
    // Linux refuses to open a running executable for writing but lets its name be removed, so an
    // earlier copy goes first. On a first install there is nothing to remove, and the result is
    // ignored.
    QFile::remove(path);
    writeFile(path, executable.isEmpty() ? standInBytes() : executable);
    EXPECT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    return path;
}

QJsonObject speechGateManifest(const QByteArray &executable)
{
    // The hash covers the bytes passed in, so they must be those installed for the manifest to
    // match. The manifest named under speechGate is the file writeDetector writes: the two names
    // must change together.
    return {{QStringLiteral("schemaVersion"), 2},
            {QStringLiteral("source"), QJsonObject{{QStringLiteral("variant"), QLatin1String(kSpeechGateVariant)}}},
            {QStringLiteral("sha256"), sha256Hex(executable)},
            {QStringLiteral("speechGate"),
             QJsonObject{{QStringLiteral("schemaVersion"), 1},
                         {QStringLiteral("argument"), QStringLiteral("--speech-gate-model")},
                         {QStringLiteral("manifest"), QStringLiteral("local-speech-detection.json")}}}};
}

QJsonObject nativeStepManifest(const QByteArray &executable)
{
    // At 16,000 samples a second the limits are 30.25 s and 31 s for a step that is not final, and
    // 61 s for a final one.
    return {{QStringLiteral("schemaVersion"), 2},
            {QStringLiteral("source"), QJsonObject{{QStringLiteral("variant"), QLatin1String(kNativeStepVariant)}}},
            {QStringLiteral("sha256"), sha256Hex(executable)},
            {QStringLiteral("nativeStep"),
             QJsonObject{{QStringLiteral("schemaVersion"), 1},
                         {QStringLiteral("argument"), QStringLiteral("--quorvantis-step-v1")},
                         {QStringLiteral("requestArgument"), QStringLiteral("--quorvantis-step-request")},
                         {QStringLiteral("outputSuffix"), QStringLiteral(".step.json")},
                         {QStringLiteral("nonFinalMinimumSamples16k"), 484000},
                         {QStringLiteral("nonFinalMaximumSamples16k"), 496000},
                         {QStringLiteral("finalMaximumSamples16k"), 976000},
                         {QStringLiteral("maximumPromptTokens"), 512}}}};
}

void writeRuntimeManifest(const QString &helpers, const QJsonObject &manifest)
{
    writeFile(helpers + QStringLiteral("/runtime.json"), QJsonDocument(manifest).toJson());
}

Detector writeDetector(const QString &helpers, const QString &name, const QByteArray &bytes)
{
    // Size and hash come from the same array that is written below, so the description fits the
    // file: the default model gives a byteCount of 4096.
    const Detector detector{.fileName = name, .byteCount = bytes.size(), .sha256 = sha256Hex(bytes),
                            .path = helpers + QLatin1Char('/') + name};
    writeFile(detector.path, bytes);
    const QJsonObject manifest{{QStringLiteral("schemaVersion"), 1},
                               {QStringLiteral("fileName"), detector.fileName},
                               {QStringLiteral("byteCount"), detector.byteCount},
                               {QStringLiteral("sha256"), detector.sha256}};
    writeFile(helpers + QStringLiteral("/local-speech-detection.json"), QJsonDocument(manifest).toJson());
    return detector;
}

Detector installSpeechGate(const QString &resources)
{
    const QString helpers = QFileInfo(install(resources)).path();
    writeRuntimeManifest(helpers, speechGateManifest(standInBytes()));
    return writeDetector(helpers);
}

QString installNativeStep(FixedBundle &bundle, const QString &resources)
{
    // Only resources and variant are set; helpers keeps whatever the caller gave it. The variant
    // is the same constant that the manifest states.
    bundle.resources = resources;
    bundle.variant = QLatin1String(kNativeStepVariant);
    const QString executable = install(resources);
    writeRuntimeManifest(QFileInfo(executable).path(), nativeStepManifest(standInBytes()));
    return executable;
}

} // namespace included_runtime
