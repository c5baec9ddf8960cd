// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioWaveform.h"

#include "AudioWaveformError.h"

#include <QuorvantisLocalIntegration/audio/WavFileError.h>
#include <QuorvantisLocalIntegration/audio/WavFileReader.h>

#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/SharedTask.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {
constexpr int kMaximumChannels = 8;

// Envelopes are never what a user waits on: they draw once the file is read.
BlockingPool &waveformPool()
{
    static BlockingPool pool(QStringLiteral("quorvantis.waveform"), 2, BlockingPool::Priority::Utility);
    return pool;
}

bool isRegularFile(const struct stat &status)
{
    return S_ISREG(status.st_mode);
}

// The WAV file at `path`, which must be a regular file and not a link (not even to audio). The
// descriptor is checked again, so that a file swapped for a link or a FIFO meanwhile is refused too.
WavFileReader openRegularFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status{};
    if (::lstat(name.constData(), &status) != 0)
        throw FileError::fromErrno(QStringLiteral("inspect"), path, errno);
    if (!isRegularFile(status))
        throw AudioWaveformError(AudioWaveformError::Kind::invalidFileName);
    FileDescriptor file(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.isValid()) {
        if (errno == ELOOP)
            throw AudioWaveformError(AudioWaveformError::Kind::invalidFileName);
        throw FileError::fromErrno(QStringLiteral("open"), path, errno);
    }
    if (::fstat(file.get(), &status) != 0)
        throw FileError::fromErrno(QStringLiteral("inspect"), path, errno);
    if (!isRegularFile(status))
        throw AudioWaveformError(AudioWaveformError::Kind::invalidFileName);
    return WavFileReader(std::move(file), path);
}

// The largest absolute sample, 0 for none; samples that are not finite do not count.
double peakOf(const std::vector<float> &samples)
{
    float peak = 0;
    for (const float sample : samples) {
        if (std::isfinite(sample))
            peak = std::max(peak, std::abs(sample));
    }
    return double(peak);
}
}

qint64 AudioWaveform::binBoundary(qint64 length, qint64 k, qint64 count)
{
    const qint64 quotient = length / count;
    const qint64 remainder = length % count;
    return quotient * k + (remainder * k) / count;
}

AudioWaveform AudioWaveform::read(const QUrl &url, int bins, const CancellationToken &token, const BinHook &beforeBin)
{
    token.throwIfCancelled();
    if (!url.isLocalFile() || bins < 1 || bins > kMaximumBins)
        throw AudioWaveformError(AudioWaveformError::Kind::unsupportedScheme);
    const WavFileReader reader = openRegularFile(url.toLocalFile());
    if (!reader.hasFloatSamples())
        throw WavFileError();
    const qint64 length = reader.frameCount();
    const int channels = reader.format().channelCount;
    if (length <= 0 || channels < 1 || channels > kMaximumChannels)
        throw AudioWaveformError(AudioWaveformError::Kind::corruptFile);

    // A file shorter than the bins gives one level per frame.
    const qint64 count = std::min<qint64>(length, bins);
    AudioWaveform waveform;
    waveform.levels.reserve(count);
    std::vector<float> samples;
    for (qint64 bin = 0; bin < count; ++bin) {
        if (beforeBin)
            beforeBin(int(bin));
        token.throwIfCancelled();
        const qint64 start = binBoundary(length, bin, count);
        const qint64 span = std::max<qint64>(binBoundary(length, bin + 1, count) - start, 1);
        const qint64 frames = std::min(span, kWindowFrames);
        // The window sits in the middle of its bin.
        const qint64 read = reader.readSamples(start + (span - frames) / 2, frames, samples);
        waveform.levels.append(std::min(peakOf(samples), 1.0));
        waveform.framesRead += read;
    }
    token.throwIfCancelled();
    return waveform;
}

QCoro::Task<AudioWaveform> AudioWaveform::load(QUrl url, int bins, CancellationToken token, BinHook beforeBin)
{
    token.throwIfCancelled();
    CancellationSource job;
    const CancellationRegistration cancelsJob = token.onCancel([job]() mutable { job.cancel(); });
    const SharedTask<AudioWaveform> reading(
        waveformPool().run([url, bins, jobToken = job.token(), beforeBin] { return read(url, bins, jobToken, beforeBin); }));
    AudioWaveform waveform = co_await reading;
    token.throwIfCancelled();
    co_return waveform;
}
