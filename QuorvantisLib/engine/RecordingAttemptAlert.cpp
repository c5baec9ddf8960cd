// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingAttemptAlert.h"

#include <QuorvantisLib/capture/CaptureLengthLimitError.h>

// Turns an alert into the text the user reads and into the word the log prints. Both switches list
// all three cases and have no default, so a new case needs a line in each: an unlisted value
// reaches Q_UNREACHABLE, which is undefined behaviour.
QString message(RecordingAttemptAlert alert)
{
    switch (alert) {
    case RecordingAttemptAlert::releasedBeforeAudio:
        return QStringLiteral("Released too soon \u2014 hold the key a moment longer");
    case RecordingAttemptAlert::noAudioCaptured:
        return QStringLiteral("No audio captured");
    case RecordingAttemptAlert::lengthLimitReached:
        return CaptureLengthLimitError().description();
    }
    Q_UNREACHABLE();
}

QString toString(RecordingAttemptAlert alert)
{
    switch (alert) {
    case RecordingAttemptAlert::releasedBeforeAudio:
        return QStringLiteral("releasedBeforeAudio");
    case RecordingAttemptAlert::noAudioCaptured:
        return QStringLiteral("noAudioCaptured");
    case RecordingAttemptAlert::lengthLimitReached:
        return QStringLiteral("lengthLimitReached");
    }
    Q_UNREACHABLE();
}
