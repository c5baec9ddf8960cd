// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The voice-activity model a recognizer with a speech gate must carry beside it, as its manifest
// describes it.
struct LocalSpeechDetectionAsset {
    int schemaVersion = 0;
    QString fileName;
    qint64 byteCount = 0;
    QString sha256; // 64 lower-case hexadecimal digits

    // The model this application expects: the published silero v5.1.2 voice-activity model.
    static LocalSpeechDetectionAsset expected()
    {
        return {.schemaVersion = 1,
                .fileName = QStringLiteral("ggml-silero-v5.1.2.bin"),
                .byteCount = 885098,
                .sha256 = QStringLiteral("29940d98d42b91fbd05ce489f3ecf7c72f0a42f027e4875919a28fb4c04ea2cf")};
    }

    bool operator==(const LocalSpeechDetectionAsset &) const = default;
};
