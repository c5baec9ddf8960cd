// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The name the engine gives a capture's WAV file in its audio folder: "recording-", the local time
// at which the recorder started (to the millisecond) and ".wav".
QString recordingAudioName(const QDateTime &recorderStarted);

// The recorder's start read back from such a name; nothing for any other name.
std::optional<QDateTime> recordingAudioStart(const QString &fileName);
