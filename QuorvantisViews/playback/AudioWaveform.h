// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>

#include <QList>
#include <QUrl>
#include <qcorotask.h>

#include <functional>

// The coarse peak envelope of a WAV file: one level per bin, at most 160 bins, each the peak of at
// most 1,024 frames read in the middle of its bin, so that its cost does not grow with the length
// of the recording (96 bins read at most 98,304 frames).
struct AudioWaveform {
    // One level per bin, each in 0...1: the largest absolute sample over every channel of the
    // window, samples that are not finite left out.
    QList<double> levels;
    // The frames actually read to make the levels.
    qint64 framesRead = 0;

    bool operator==(const AudioWaveform &) const = default;

    static constexpr int kMaximumBins = 160;
    static constexpr qint64 kWindowFrames = 1024;

    // Called on the reading thread before each bin, with its index: a test's way to hold the work.
    using BinHook = std::function<void(int bin)>;

    // The envelope of the file at `url` in `bins` bins, read on the waveform pool at utility
    // priority; the main thread never waits on the file. Ends with CancellationError when `token`
    // is cancelled before, during (the read is cancelled with it) or after the read. Throws what
    // read() throws.
    static QCoro::Task<AudioWaveform> load(QUrl url, int bins, CancellationToken token, BinHook beforeBin = {});

    // The reading itself, blocking: checks `token` before the work, before every bin and after the
    // last. Throws AudioWaveformError, the WAV reader's WavFileError for a file that is not 16-bit
    // integer or 32-bit float PCM WAV, and FileError for the file system's failures.
    static AudioWaveform read(const QUrl &url, int bins, const CancellationToken &token, const BinHook &beforeBin = {});

    // floor(length × k / count) without an intermediate product larger than the length by more than
    // a factor of count: the first frame of bin k of `count` bins over `length` frames.
    static qint64 binBoundary(qint64 length, qint64 k, qint64 count);
};
