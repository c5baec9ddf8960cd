// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Why an attempt is disclosed to the user: it produced no audio, or its capture was cut short.
enum class RecordingAttemptAlert { releasedBeforeAudio, noAudioCaptured, lengthLimitReached };

// The text shown for the alert.
QString message(RecordingAttemptAlert alert);
// The case name, as log lines print it.
QString toString(RecordingAttemptAlert alert);
