// SPDX-License-Identifier: GPL-3.0-or-later
#include "MicrophoneAuthorization.h"

// Turns a microphone authorization into display text with one switch and no default case. A value
// outside the four enumerators, such as one cast from an integer, ends at "Microphone unknown".
QString microphonePermissionLabel(MicrophoneAuthorization authorization)
{
    switch (authorization) {
    case MicrophoneAuthorization::notDetermined:
        return QStringLiteral("Microphone not requested");
    case MicrophoneAuthorization::restricted:
        return QStringLiteral("Microphone restricted");
    case MicrophoneAuthorization::denied:
        return QStringLiteral("Microphone denied");
    case MicrophoneAuthorization::authorized:
        return QStringLiteral("Microphone allowed");
    }
    return QStringLiteral("Microphone unknown");
}
