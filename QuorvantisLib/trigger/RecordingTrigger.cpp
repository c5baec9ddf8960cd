// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingTrigger.h"

// Maps each trigger to a fixed name; with no default case, a new trigger needs its own case here.
QString toString(RecordingTrigger trigger)
{
    switch (trigger) {
    case RecordingTrigger::manual:
        return QStringLiteral("manual");
    case RecordingTrigger::fnKey:
        return QStringLiteral("fnKey");
    case RecordingTrigger::keyboardShortcut:
        return QStringLiteral("keyboardShortcut");
    }
    Q_UNREACHABLE();
}
