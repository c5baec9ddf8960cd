// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QUrl>

#include <functional>

// The audio files of local recognition, readable by the user alone (0600): captured PCM written
// as a WAV, and any mono 16 or 24 kHz WAV turned into the 16 kHz mono 16-bit WAV the recognizer
// reads. Both run on the caller's (background) thread.
namespace LocalWAVConverter {

inline constexpr int kMaximumSecondsLimit = 61;
inline constexpr qint64 kMaximumSourceBytes = 1073741824;
inline constexpr qint64 kPassFrames = 8192;

// Writes captured 24 kHz mono 16-bit PCM as a WAV at `destination`, replacing any file there
// whole. LocalTranscriptionError::audio, with nothing written, for `maximumSeconds` outside 1 to
// 61 or PCM that is empty, of an odd length or longer than `maximumSeconds`; FileError for the
// file system's failures.
void writePCM(QByteArrayView pcm, const QUrl &destination, int maximumSeconds);

// Called before the first pass of a conversion and after every later one; throws to stop it.
using CancellationCheck = std::function<void()>;

// Writes the integer 16-bit mono 16 or 24 kHz WAV at `source` as a 16 kHz mono 16-bit WAV at
// `destination`, which is replaced whole once the conversion is complete. 24 kHz audio gives
// exactly round(frames × 2 / 3) frames, 16 kHz audio its own samples. Memory stays the same
// whatever the length. LocalTranscriptionError::audio for a source that is the destination, not a
// regular file of more than 44 and at most kMaximumSourceBytes bytes, or not such audio;
// WavFileError for a file that is no WAV at all; FileError for the file system's failures; the
// check's own error when it stops the conversion.
void convert(const QUrl &source, const QUrl &destination, const CancellationCheck &cancellationCheck = {});

}
