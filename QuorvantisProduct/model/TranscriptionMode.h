// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/RawValues.h>

#include <QList>
#include <QString>

#include <optional>

// Where transcription runs: the recognizer on this computer, or the signed-in hosted service.
// Stored as the case name.
enum class TranscriptionMode { local, hosted };

inline constexpr RawValueTable<TranscriptionMode, 2> kTranscriptionModeRawValues { {
    { TranscriptionMode::local, "local" },
    { TranscriptionMode::hosted, "hosted" },
} };

// Every mode, in this order.
QList<TranscriptionMode> allTranscriptionModes();
QString toString(TranscriptionMode mode);
// The exact case name only; any other text is no value.
std::optional<TranscriptionMode> transcriptionModeFromString(const QString &rawValue);
