// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PreparedCloudAudio.h"

#include <QuorvantisFoundation/Cancellation.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

class ProductError;

// The one form in which the hosted service keeps a recording's audio: 24 kHz mono 16-bit
// little-endian PCM behind the 44-byte RIFF header, no other chunk, at most 30 minutes. prepare()
// and digest() block their thread on file and conversion work: run them off the main thread.
namespace CanonicalCloudWAV {

inline constexpr quint32 kSampleRate = 24000;
inline constexpr qint64 kHeaderBytes = 44;
inline constexpr qint64 kMaximumPCMBytes = 86'400'000;
inline constexpr qint64 kMaximumFileBytes = 86'400'044;
// A source must be larger than a bare header and at most 1 GiB.
inline constexpr qint64 kMinimumSourceBytes = 45;
inline constexpr qint64 kMaximumSourceBytes = 1'073'741'824;
inline constexpr double kLongestSourceSeconds = 1800.0;
inline constexpr qint64 kConversionFrames = 8192;
inline constexpr qint64 kDigestBlockBytes = 65536;

// Turns the audio file at `source`, of any format the platform decodes, into a new canonical
// file "<UPPER-CASE UUID>.wav" (0600) in `folder`, which is made private (0700), and fingerprints
// it. Every source is decoded and converted, a canonical one included; the source is only read.
// On any failure, cancellation included, no file of this call is left behind. Throws
// ProductError with the sentence for a source that is missing or not a regular file of 45 bytes to
// 1 GiB, that the decoder cannot read as audio, not mono, without frames or longer than 30 minutes;
// FileError when a source that is there cannot be opened now (no descriptor left, no access), or
// when the folder cannot be made or the file written; CancellationError when `cancellation` is
// cancelled.
PreparedCloudAudio prepare(const QUrl &source, const QUrl &folder, const CancellationToken &cancellation = {});

// Whether `error`, thrown by prepare(), refuses the source for what the file itself is (missing,
// not a regular file, undecodable, not mono, longer than 30 minutes, without audio), so that no
// later attempt with the same file can succeed.
bool refusesSource(const ProductError &error);

// The 44 header bytes of a canonical file of `pcmBytes` PCM bytes (0 to 4,294,967,259).
QByteArray header(qint64 pcmBytes);

struct Digest {
    qint64 byteCount = 0;
    // Lower-case hexadecimal SHA-256.
    QString sha256;
};

// Counts and hashes the regular file at `file` in one pass of 65,536-byte blocks; a link there,
// or a FIFO (without blocking), is refused with FileError, as is a failed read. ProductError for
// a file longer than the largest canonical one; CancellationError when `cancellation` is
// cancelled.
Digest digest(const QUrl &file, const CancellationToken &cancellation = {});

}
