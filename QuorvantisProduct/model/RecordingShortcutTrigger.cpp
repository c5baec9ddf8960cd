// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingShortcutTrigger.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {
constexpr RawValueTable<RecordingShortcutTrigger, 2> kRawValues { {
    { RecordingShortcutTrigger::custom, "custom" },
    { RecordingShortcutTrigger::functionKey, "functionKey" },
} };
}

QList<RecordingShortcutTrigger> allRecordingShortcutTriggers()
{
    return casesOf(kRawValues);
}

QString toString(RecordingShortcutTrigger trigger)
{
    return rawValueOf(kRawValues, trigger);
}

std::optional<RecordingShortcutTrigger> recordingShortcutTriggerFromString(const QString &rawValue)
{
    return valueOfRaw(kRawValues, rawValue);
}
