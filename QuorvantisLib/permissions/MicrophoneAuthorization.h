// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Whether this process may use the microphone. A desktop session grants every application the
// microphone, so on Linux the answer is `authorized`; the engine's gate still handles every case.
enum class MicrophoneAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// The label the engine writes in its log and shows in its own settings.
QString microphonePermissionLabel(MicrophoneAuthorization authorization);
