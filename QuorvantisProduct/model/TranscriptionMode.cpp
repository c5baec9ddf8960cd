// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptionMode.h"

// Lists the modes and converts them to and from text through one table, so a written name reads
// back unchanged.
QList<TranscriptionMode> allTranscriptionModes()
{
    return casesOf(kTranscriptionModeRawValues);
}

QString toString(TranscriptionMode mode)
{
    return rawValueOf(kTranscriptionModeRawValues, mode);
}

std::optional<TranscriptionMode> transcriptionModeFromString(const QString &rawValue)
{
    return valueOfRaw(kTranscriptionModeRawValues, rawValue);
}
