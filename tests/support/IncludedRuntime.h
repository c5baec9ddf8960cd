// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/BundleInfo.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

// A stand-in for the application's own data folder with the recognizer it ships: Helpers/whisper-cli
// (a copy of the recognizer stand-in, which carries the speech-gate build's mark and plays the
// native-step build too), its manifests and a small synthetic voice-activity model, and the
// information keys a build names it with.
namespace included_runtime {

inline constexpr const char *kSpeechGateVariant = "encoder-reuse-speech-gate-v1";
inline constexpr const char *kNativeStepVariant = "encoder-reuse-native-step-v1";
inline constexpr const char *kMark = "MODIFIED_QUORVANTIS_SPEECH_GATE_EXPERIMENT = 1";

class FixedBundle final : public BundleInfo {
public:
    std::optional<QString> resources;
    std::optional<QString> variant;
    std::optional<QString> helpers;

    std::optional<QString> resourcesDirectory() const override { return resources; }
    std::optional<QString> helperDirectory() const override { return helpers; }
    std::optional<QString> informationString(const QString &key) const override
    {
        return key == QLatin1String(kLocalRuntimeVariantKey) ? variant : std::nullopt;
    }
};

// The voice-activity model beside the recognizer, as its manifest describes it.
struct Detector {
    QString fileName;
    qint64 byteCount = 0;
    QString sha256;
    QString path;
};

// The recognizer stand-in's bytes.
QByteArray standInBytes();

// `executable` with one byte of every copy of the speech-gate mark changed.
QByteArray withoutMark(const QByteArray &executable);

// Creates `resources`/Helpers holding whisper-cli with `executable` as its contents (a copy of the
// stand-in when empty), executable by its owner; the path of the recognizer.
QString install(const QString &resources, const QByteArray &executable = {});

// The runtime.json of the speech-gate build whose executable is `executable`.
QJsonObject speechGateManifest(const QByteArray &executable);

// The runtime.json of the native-step build whose executable is `executable`.
QJsonObject nativeStepManifest(const QByteArray &executable);

// Writes `manifest` as runtime.json in the folder `helpers`.
void writeRuntimeManifest(const QString &helpers, const QJsonObject &manifest);

// Writes the model `name` of `bytes` and local-speech-detection.json describing it in `helpers`.
Detector writeDetector(const QString &helpers, const QString &name = QStringLiteral("ggml-silero-v5.1.2.bin"),
                       const QByteArray &bytes = QByteArray(4096, 'v'));

// The complete speech-gate build in `resources`: the recognizer, both manifests and the model.
Detector installSpeechGate(const QString &resources);

// The complete native-step build in `resources`, the recognizer and its runtime.json, with `bundle`
// made that build's; the path of the recognizer.
QString installNativeStep(FixedBundle &bundle, const QString &resources);

} // namespace included_runtime
