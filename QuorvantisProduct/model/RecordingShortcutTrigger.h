// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/RawValues.h>

#include <QList>
#include <QString>

#include <optional>

// What toggles recording from anywhere: a key combination the user chose, or a tap of the hold
// key that stands in for Fn (`functionKey`, the stored name stays as it is). Stored as the case name.
enum class RecordingShortcutTrigger { custom, functionKey };

inline constexpr RawValueTable<RecordingShortcutTrigger, 2> kRecordingShortcutTriggerRawValues { {
    { RecordingShortcutTrigger::custom, "custom" },
    { RecordingShortcutTrigger::functionKey, "functionKey" },
} };

// Every trigger, in this order.
QList<RecordingShortcutTrigger> allRecordingShortcutTriggers();
QString toString(RecordingShortcutTrigger trigger);
// The exact case name only; any other text is no value.
std::optional<RecordingShortcutTrigger> recordingShortcutTriggerFromString(const QString &rawValue);
