// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingStartControlPresentation.h"

// Picks the start button's two texts by kind. Each Kind returns inside the switch; a new one needs
// its own case, because running on to Q_UNREACHABLE is undefined behaviour.
RecordingStartControlPresentation RecordingStartControlPresentation::make(Kind kind, bool canStartRecording)
{
    switch (kind) {
    case Kind::record:
        return { QStringLiteral("Record"), QStringLiteral("Start recording"), canStartRecording };
    case Kind::recordAgain:
        return { QStringLiteral("Record Again"), QStringLiteral("Start a new recording"), canStartRecording };
    case Kind::tryAgain:
        return { QStringLiteral("Try Again"), QStringLiteral("Try recording again"), canStartRecording };
    }
    Q_UNREACHABLE();
}
