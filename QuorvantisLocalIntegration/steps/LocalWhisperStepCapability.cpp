// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalWhisperStepCapability.h"

#include "LocalWhisperStepLimits.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperConfiguration.h>
#include <QuorvantisLocalIntegration/runtime/LocalRecognitionFile.h>

#include <QFile>

#include <sys/stat.h>

namespace {

using NativeStep = LocalWhisperStepCapability::Runtime::NativeStep;

// A regular file, not a link, of a size the recognition identity fingerprints.
bool modelFits(const QUrl &model)
{
    // Only a local file URL gives lstat a path to look at, so any other URL is turned down before
    // the file system is asked.
    if (!model.isLocalFile())
        return false;
    // lstat describes a symbolic link itself, so a link fails S_ISREG even when it points to a
    // good model. A failed call ends the test before the unfilled status is read. Both size bounds
    // are inclusive.
    struct stat status {};
    return lstat(QFile::encodeName(model.toLocalFile()).constData(), &status) == 0 && S_ISREG(status.st_mode)
        && status.st_size >= LocalWhisperConfiguration::kMinimumModelBytes
        && status.st_size <= LocalRecognitionFile::kMaximumBytes;
}

// Every field must equal this program's constant, with no allowance for a wider offer: a block
// advertising 1024 prompt tokens instead of 512 is refused. LocalWhisperStepResponse::validate
// checks answers against the same constants, so both sides must agree on them beforehand.
bool advertisesThisProtocol(const NativeStep &block)
{
    using namespace local_step;
    return block.schemaVersion == kSchemaVersion && block.argument == QLatin1String(kStepArgument)
        && block.requestArgument == QLatin1String(kRequestArgument)
        && block.outputSuffix == QLatin1String(kOutputSuffix)
        && block.nonFinalMinimumSamples16k == kNonFinalMinimumSamples
        && block.nonFinalMaximumSamples16k == kNonFinalMaximumSamples
        && block.finalMaximumSamples16k == kFinalMaximumSamples && block.maximumPromptTokens == kMaximumPromptTokens;
}

std::optional<LocalWhisperStepCapability::Runtime> readRuntime(const QUrl &executable)
{
    const QUrl manifest = executable.resolved(QUrl(QString::fromLatin1(LocalSpeechDetection::kRuntimeManifest)));
    try {
        return LocalWhisperStepCapability::Runtime::decode(
            LocalRecognitionFile::read(manifest, LocalSpeechDetection::kMaximumRuntimeManifestBytes));
    } catch (const LocalTranscriptionError &) {
        // An unreadable manifest and a malformed one both come back as no runtime, so
        // advertisedHelperHash has a single failure to handle.
        return std::nullopt;
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

} // namespace

LocalWhisperStepCapability::Runtime LocalWhisperStepCapability::Runtime::decode(const QByteArray &bytes)
{
    const QJsonObject object = json::parseObject(bytes);
    const QJsonObject source = json::requireObject(object, QStringLiteral("source"));
    // Only presence and type are checked here. The values, schemaVersion included, are judged
    // later by advertisedHelperHash, so a decoded Runtime is not yet an accepted one.
    Runtime runtime{.schemaVersion = json::requireInteger(object, QStringLiteral("schemaVersion")),
                    .variant = json::optionalString(source, QStringLiteral("variant")),
                    .sha256 = json::requireString(object, QStringLiteral("sha256")),
                    .nativeStep = std::nullopt};
    // A block that is present but lacks a key throws and fails the whole decode; it is not treated
    // as a missing block.
    if (const std::optional<QJsonObject> block = json::optionalObject(object, QStringLiteral("nativeStep")))
        runtime.nativeStep = NativeStep{
            .schemaVersion = json::requireInteger(*block, QStringLiteral("schemaVersion")),
            .argument = json::requireString(*block, QStringLiteral("argument")),
            .requestArgument = json::requireString(*block, QStringLiteral("requestArgument")),
            .outputSuffix = json::requireString(*block, QStringLiteral("outputSuffix")),
            .nonFinalMinimumSamples16k = json::requireInteger(*block, QStringLiteral("nonFinalMinimumSamples16k")),
            .nonFinalMaximumSamples16k = json::requireInteger(*block, QStringLiteral("nonFinalMaximumSamples16k")),
            .finalMaximumSamples16k = json::requireInteger(*block, QStringLiteral("finalMaximumSamples16k")),
            .maximumPromptTokens = json::requireInteger(*block, QStringLiteral("maximumPromptTokens")),
        };
    return runtime;
}

std::optional<QString> LocalWhisperStepCapability::advertisedHelperHash(const LocalWhisperConfiguration &configuration)
{
    // The configuration names a variant only for the recognizer shipped with the application.
    const QString variant = QString::fromLatin1(local_step::kVariant);
    // The checks on the configuration and the model come first, so runtime.json is read only for a
    // capture that could still qualify.
    if (!modelFits(configuration.modelURL) || configuration.useGPU || configuration.speechDetectionModelURL
        || configuration.includedRuntimeVariant != variant)
        return std::nullopt;
    const std::optional<Runtime> runtime = readRuntime(configuration.executableURL);
    // The order matters: runtime and nativeStep are each tested before they are dereferenced. A
    // manifest without a variant is refused too, since an empty optional never equals a string.
    if (!runtime || runtime->schemaVersion != kRuntimeSchemaVersion || runtime->variant != variant
        || !local_step::isHash(runtime->sha256) || !runtime->nativeStep || !advertisesThisProtocol(*runtime->nativeStep))
        return std::nullopt;
    return runtime->sha256;
}
