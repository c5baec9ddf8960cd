// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The speech gate of the recognizer the application ships: the speech-gate build of whisper-cli
// takes a voice-activity model and skips stretches without speech. Proves from the manifests beside
// the executable (runtime.json, local-speech-detection.json) that the build, its manifests and its
// model are complete and untouched.
class LocalSpeechDetection {
public:
    // The information value of the speech-gate build.
    static constexpr const char *kSpeechGateVariant = "encoder-reuse-speech-gate-v1";
    // The recognizer argument that takes the model's path.
    static constexpr const char *kArgument = "--speech-gate-model";
    static constexpr const char *kRuntimeManifest = "runtime.json";
    static constexpr const char *kAssetManifest = "local-speech-detection.json";
    // What the speech-gate build carries in its executable.
    static constexpr const char *kBuildMark = "MODIFIED_QUORVANTIS_SPEECH_GATE_EXPERIMENT = 1";
    static constexpr qint64 kMaximumRuntimeManifestBytes = 65536;
    static constexpr qint64 kMaximumAssetManifestBytes = 4096;
    static constexpr qint64 kMaximumExecutableBytes = 67108864;
    static constexpr qint64 kMaximumModelBytes = 8388607;

    // The voice-activity model, as the asset manifest describes it.
    struct Asset {
        int schemaVersion = 0;
        QString fileName;
        qint64 byteCount = 0;
        QString sha256; // 64 lower-case hexadecimal digits

        // The model this application expects: the published silero v5.1.2 voice-activity model.
        static Asset expected()
        {
            return {.schemaVersion = 1,
                    .fileName = QStringLiteral("ggml-silero-v5.1.2.bin"),
                    .byteCount = 885098,
                    .sha256 = QStringLiteral("29940d98d42b91fbd05ce489f3ecf7c72f0a42f027e4875919a28fb4c04ea2cf")};
        }

        bool operator==(const Asset &) const = default;
    };

    // The verified model beside `executable` (links resolved), or nothing when the recognizer is no
    // speech-gate build: neither `includedVariant` (the information value, given only for the
    // recognizer the application ships) nor its runtime.json claims the gate.
    // LocalTranscriptionError::speechDetection, and no other error, when the gate is claimed and
    // anything about it is missing, different from `expectedAsset` or damaged.
    static std::optional<QUrl> model(const QUrl &executable, const std::optional<QString> &includedVariant,
                                     const Asset &expectedAsset);
};
