// SPDX-License-Identifier: GPL-3.0-or-later
#include "MenuBarPresentation.h"

#include <QuorvantisFoundation/WhiteSpace.h>

namespace {
// Chooses the menu-bar texts, icon and flags by testing the engine's state in a fixed order, where
// the first match wins: recording or warming up, unable to start, blocked, idle. A blocked reason
// therefore shows only when a recording could otherwise start.
const QString kMenuBarPresentationName = QStringLiteral("Quorvantis");

bool menuBarPresentationIsUnicodePunctuation(char32_t codePoint)
{
    return QChar::isPunct(codePoint);
}
}

MenuBarPresentation MenuBarPresentation::make(bool isRecording, bool isWarmingUpCapture, bool canStartRecording,
                                              const QString &statusMessage,
                                              const std::optional<QString> &blockedReason)
{
    if (isRecording || isWarmingUpCapture)
        return { QStringLiteral("waveform"), kMenuBarPresentationName + QStringLiteral(", recording"), QStringLiteral("Recording"), true,
                 false };
    if (!canStartRecording) {
        // The status is trimmed because it also ends the spoken label: "Loading model..." becomes
        // "Quorvantis, loading model".
        const QString status = trimmedOf(statusMessage, menuBarPresentationIsUnicodePunctuation);
        return { QStringLiteral("ellipsis.circle"), kMenuBarPresentationName + QStringLiteral(", ") + status.toLower(), status, false,
                 false };
    }
    // An empty reason counts as none, so the label cannot end in a bare "blocked: ".
    if (blockedReason && !blockedReason->isEmpty())
        return { blockedIconName, kMenuBarPresentationName + QStringLiteral(", blocked: ") + *blockedReason, *blockedReason, true, true };
    return { idleIconName, kMenuBarPresentationName, statusMessage, true, false };
}
