// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CaptureContext.h"

#include <QString>

#include <optional>

// One companion transcription of a capture's WAV file. With `deliverResult` the outcome is
// delivered (or the pipeline fails); without it the text was pasted before and only the status
// of `backgroundRecoveryGeneration`, when given, tells whether the recording was stored.
struct FallbackTranscription {
    QString audioPath;
    CaptureContext context;
    // What is delivered when the companion gives no text.
    std::optional<QString> realtimeText;
    std::optional<quint64> pipelineGeneration;
    bool deliverResult = true;
    std::optional<quint64> backgroundRecoveryGeneration;
};
