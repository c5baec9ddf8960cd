// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalSpeechDetection.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/Sha256.h>
#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>
#include <QuorvantisLocalIntegration/runtime/LocalRecognitionFile.h>

#include <QRegularExpression>

namespace {

// Decides whether a recognizer has a speech gate and, if so, checks a chain of files before it
// hands out the voice-activity model. runtime.json comes first: it holds the digest that the
// executable must match and names the asset manifest. That manifest must equal the expected asset,
// and its size and digest are then held against the model file. Each step uses values the step
// before has checked, so their order matters. A recognizer that does not claim the gate yields
// nothing, while a claimed gate that fails a check ends in reject().
constexpr qint64 kSchemaVersion = 2;
constexpr qint64 kCapabilitySchemaVersion = 1;
constexpr qint64 kAssetSchemaVersion = 1;

// The common exit for a failed check. Being [[noreturn]], it lets guardedRead() end in a catch
// block without a return value, and code after a check may rely on what was checked.
[[noreturn]] void reject()
{
    throw LocalTranscriptionError(LocalTranscriptionError::Case::speechDetection);
}

// The keys of runtime.json this reader knows, every one optional; a present `speechGate` block
// has all three of its keys.
struct Runtime {
    struct Capability {
        qint64 schemaVersion = 0;
        QString argument;
        QString manifest;
    };

    std::optional<qint64> schemaVersion;
    std::optional<QString> variant; // source.variant
    std::optional<QString> sha256;
    std::optional<Capability> speechGate{};

    // JsonError for anything but this shape.
    static Runtime decoded(const QByteArray &bytes)
    {
        const QJsonObject object = json::parseObject(bytes);
        const std::optional<QJsonObject> source = json::optionalObject(object, QStringLiteral("source"));
        const std::optional<QJsonObject> gate = json::optionalObject(object, QStringLiteral("speechGate"));
        Runtime runtime{
            .schemaVersion = json::optionalInteger(object, QStringLiteral("schemaVersion")),
            .variant = source ? json::optionalString(*source, QStringLiteral("variant")) : std::nullopt,
            .sha256 = json::optionalString(object, QStringLiteral("sha256")),
        };
        if (gate)
            runtime.speechGate = Capability{
                .schemaVersion = json::requireInteger(*gate, QStringLiteral("schemaVersion")),
                .argument = json::requireString(*gate, QStringLiteral("argument")),
                .manifest = json::requireString(*gate, QStringLiteral("manifest")),
            };
        return runtime;
    }
};

LocalSpeechDetection::Asset decodedAsset(const QByteArray &bytes)
{
    const QJsonObject object = json::parseObject(bytes);
    const qint64 schemaVersion = json::requireInteger(object, QStringLiteral("schemaVersion"));
    // Checked before the cast to int, which would cut off the upper bits: 4294967297 would become
    // 1 and pass for a valid version.
    if (schemaVersion < INT_MIN || schemaVersion > INT_MAX)
        throw JsonError(QStringLiteral("\"schemaVersion\" is out of range"));
    return {.schemaVersion = int(schemaVersion),
            .fileName = json::requireString(object, QStringLiteral("fileName")),
            .byteCount = json::requireInteger(object, QStringLiteral("byteCount")),
            .sha256 = json::requireString(object, QStringLiteral("sha256"))};
}

// The whole regular file at `path`, 1 to `maximum` bytes, not a link; reject for anything else.
QByteArray guardedRead(const QString &path, qint64 maximum)
{
    try {
        return LocalRecognitionFile::read(QUrl::fromLocalFile(path), maximum);
    } catch (const LocalTranscriptionError &) {
        // Whatever case the read reports is replaced by speechDetection, the one error model()
        // lets out.
        reject();
    }
}

bool matchesWhole(const QString &pattern, const QString &text)
{
    // The pattern has to cover the whole text; unanchored, a digest pattern would also match
    // within 65 digits.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    return expression.match(text).hasMatch();
}

bool isDigestText(const QString &text)
{
    return matchesWhole(QStringLiteral("[a-f0-9]{64}"), text);
}

} // namespace

std::optional<QUrl> LocalSpeechDetection::model(const QUrl &executable, const std::optional<QString> &includedVariant,
                                                const Asset &expectedAsset)
{
    const QString executablePath = executable.toLocalFile();
    // "/opt/w/whisper-cli" becomes "/opt/w"; beside() puts the slash back before a file name.
    const QString folder = executable.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash).toLocalFile();
    const auto beside = [&folder](const QString &name) { return folder + QLatin1Char('/') + name; };
    const QString speechGate = QString::fromLatin1(kSpeechGateVariant);
    const bool speechGateBuild = includedVariant == speechGate;

    Runtime runtime;
    try {
        runtime = Runtime::decoded(guardedRead(beside(QString::fromLatin1(kRuntimeManifest)), kMaximumRuntimeManifestBytes));
    } catch (const LocalTranscriptionError &) {
        // Only a recognizer whose included variant promises the gate must have a readable
        // runtime.json. For others the manifest is optional, and its absence means no gate.
        if (speechGateBuild)
            throw;
        return std::nullopt;
    } catch (const JsonError &) {
        if (speechGateBuild)
            reject();
        return std::nullopt;
    }

    // A given variant must be repeated by the manifest, whichever variant it is; a manifest
    // without one differs too.
    if (includedVariant && runtime.variant != includedVariant)
        reject();
    // One claim is enough to go on: a speechGate block under another variant gets past this line
    // and is then refused as not capable.
    if (!speechGateBuild && runtime.variant != speechGate && !runtime.speechGate)
        return std::nullopt;

    // The order of the operands matters: speechGate and sha256 are tested for a value before they
    // are dereferenced. Once this holds, *runtime.sha256 below has a value.
    const bool capable = runtime.schemaVersion == kSchemaVersion && runtime.variant == speechGate && runtime.speechGate
        && runtime.speechGate->schemaVersion == kCapabilitySchemaVersion
        && runtime.speechGate->argument == QLatin1String(kArgument)
        && runtime.speechGate->manifest == QLatin1String(kAssetManifest) && runtime.sha256
        && isDigestText(*runtime.sha256);
    if (!capable)
        reject();

    // Read once into memory, so that the digest and the search for the mark see the same bytes.
    const QByteArray build = guardedRead(executablePath, kMaximumExecutableBytes);
    if (sha256Hex(build) != *runtime.sha256 || !build.contains(kBuildMark))
        reject();

    Asset asset;
    try {
        asset = decodedAsset(guardedRead(beside(QString::fromLatin1(kAssetManifest)), kMaximumAssetManifestBytes));
    } catch (const JsonError &) {
        reject();
    }
    // Beyond equality, these tests bound whatever asset the caller expects. The name pattern
    // admits no slash, so the model path stays in the recognizer's folder, and byteCount serves as
    // the read limit below.
    const bool expected = asset == expectedAsset && asset.schemaVersion == kAssetSchemaVersion && asset.byteCount >= 1
        && asset.byteCount <= kMaximumModelBytes
        && matchesWhole(QStringLiteral("ggml-silero-v[0-9.]+\\.bin"), asset.fileName) && isDigestText(asset.sha256);
    if (!expected)
        reject();

    const QString modelPath = beside(asset.fileName);
    // A file longer than byteCount already fails in the read; a shorter one fails the size
    // comparison.
    const QByteArray model = guardedRead(modelPath, asset.byteCount);
    if (model.size() != asset.byteCount || sha256Hex(model) != asset.sha256)
        reject();
    return QUrl::fromLocalFile(modelPath);
}
