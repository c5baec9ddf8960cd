// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingShortcutTrigger.h"

// Converts the trigger to and from its stored text through one table, so listing, writing and
// reading cannot disagree about a name.
QList<RecordingShortcutTrigger> allRecordingShortcutTriggers()
{
    return casesOf(kRecordingShortcutTriggerRawValues);
}

QString toString(RecordingShortcutTrigger trigger)
{
    return rawValueOf(kRecordingShortcutTriggerRawValues, trigger);
}

std::optional<RecordingShortcutTrigger> recordingShortcutTriggerFromString(const QString &rawValue)
{
    return valueOfRaw(kRecordingShortcutTriggerRawValues, rawValue);
}
