// SPDX-License-Identifier: GPL-3.0-or-later
#include "MenuBarPresentation.h"

#include <QuorvantisFoundation/WhiteSpace.h>

namespace {
const QString kName = QStringLiteral("Quorvantis");

bool isUnicodePunctuation(char32_t codePoint)
{
    return QChar::isPunct(codePoint);
}
}

MenuBarPresentation MenuBarPresentation::make(bool isRecording, bool isWarmingUpCapture, bool canStartRecording,
                                              const QString &statusMessage,
                                              const std::optional<QString> &blockedReason)
{
    if (isRecording || isWarmingUpCapture)
        return { QStringLiteral("waveform"), kName + QStringLiteral(", recording"), QStringLiteral("Recording"), true,
                 false };
    if (!canStartRecording) {
        const QString status = trimmedOf(statusMessage, isUnicodePunctuation);
        return { QStringLiteral("ellipsis.circle"), kName + QStringLiteral(", ") + status.toLower(), status, false,
                 false };
    }
    if (blockedReason && !blockedReason->isEmpty())
        return { blockedIconName, kName + QStringLiteral(", blocked: ") + *blockedReason, *blockedReason, true, true };
    return { idleIconName, kName, statusMessage, true, false };
}
