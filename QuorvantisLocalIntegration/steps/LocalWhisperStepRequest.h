// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalWhisperStepContext.h"

#include <QByteArray>

#include <optional>

// What the program asks of one recognizer step, written as the step's request file.
struct LocalWhisperStepRequest {
    qint64 schemaVersion = 1;
    // False for a non-final step of exactly 484,000 samples; true for a final step or a preview.
    bool final = false;
    qint64 offsetSamples16k = 0; // a multiple of 160
    QString inputSHA256{};         // of the whole input WAV, header included
    QString modelSHA256{};
    QString helperSHA256{}; // as the included runtime advertises it
    std::optional<LocalWhisperStepContext> context{};

    // Every key written; "context" is null when there is none.
    QJsonObject toJson() const;
    // Compact JSON.
    QByteArray encoded() const;
};
