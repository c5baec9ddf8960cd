// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct LocalWhisperConfiguration;

// Whether a capture may be transcribed in native steps: only by the shipped recognizer's
// native-step build, on the processor, without a speech gate, with a model the recognition
// identity can fingerprint, and with a runtime.json that advertises exactly this program's step
// protocol.
class LocalWhisperStepCapability {
public:
    static constexpr qint64 kRuntimeSchemaVersion = 2;

    // What runtime.json tells this reader; other keys are ignored.
    struct Runtime {
        // The step protocol as the recognizer advertises it; every key required.
        struct NativeStep {
            qint64 schemaVersion = 0;
            QString argument;
            QString requestArgument;
            QString outputSuffix;
            qint64 nonFinalMinimumSamples16k = 0;
            qint64 nonFinalMaximumSamples16k = 0;
            qint64 finalMaximumSamples16k = 0;
            qint64 maximumPromptTokens = 0;
        };

        qint64 schemaVersion = 0;
        std::optional<QString> variant{}; // source.variant
        QString sha256;
        std::optional<NativeStep> nativeStep{}; // absent or null: none

        // JsonError for a missing required key or a wrong type.
        static Runtime decode(const QByteArray &bytes);
    };

    // The recognizer digest runtime.json advertises, when `configuration` may use the step
    // protocol; nothing otherwise. Reads the model's metadata and runtime.json; never throws and
    // never computes the executable's digest (each step proves it).
    static std::optional<QString> advertisedHelperHash(const LocalWhisperConfiguration &configuration);
};
