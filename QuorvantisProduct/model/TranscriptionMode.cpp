// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptionMode.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {
constexpr RawValueTable<TranscriptionMode, 2> kRawValues { {
    { TranscriptionMode::local, "local" },
    { TranscriptionMode::hosted, "hosted" },
} };
}

QList<TranscriptionMode> allTranscriptionModes()
{
    return casesOf(kRawValues);
}

QString toString(TranscriptionMode mode)
{
    return rawValueOf(kRawValues, mode);
}

std::optional<TranscriptionMode> transcriptionModeFromString(const QString &rawValue)
{
    return valueOfRaw(kRawValues, rawValue);
}
