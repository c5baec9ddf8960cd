// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Why an attempt that produced no audio is disclosed to the user.
enum class RecordingAttemptAlert { releasedBeforeAudio, noAudioCaptured };

// The text shown for the alert.
QString message(RecordingAttemptAlert alert);
// The case name, as log lines print it.
QString toString(RecordingAttemptAlert alert);
