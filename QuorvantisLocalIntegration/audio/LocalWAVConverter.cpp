// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalWAVConverter.h"

#include "WavFileReader.h"

#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisPlatform/AudioResampler.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

// Samples are written and read in host order; WAV files are little-endian.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

namespace {

constexpr quint32 kCaptureRate = 24000;
constexpr quint32 kRecognizerRate = 16000;
constexpr qint64 kCaptureBytesPerSecond = 48000;
constexpr qint64 kBytesPerFrame = 2;

[[noreturn]] void refuse()
{
    throw LocalTranscriptionError(LocalTranscriptionError::Case::audio);
}

QString localPath(const QUrl &url)
{
    if (!url.isLocalFile())
        refuse();
    return QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
}

// The source, once it is a regular file of an acceptable size that is not also the destination.
// Opened first and checked on its descriptor, so that what is read is what was checked: a link is
// never followed, and a FIFO or a device neither blocks the open nor passes the check.
WavFileReader openSource(const QString &source, const QString &destination)
{
    if (source == destination)
        refuse();
    FileDescriptor file(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.isValid()) {
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
            refuse();
        throw FileError::fromErrno(QStringLiteral("open"), source, errno);
    }
    struct stat status{};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= kWavHeaderBytes
        || status.st_size > LocalWAVConverter::kMaximumSourceBytes)
        refuse();
    struct stat target{};
    if (::stat(QFile::encodeName(destination).constData(), &target) == 0 && target.st_dev == status.st_dev
        && target.st_ino == status.st_ino)
        refuse();
    return WavFileReader(std::move(file), source);
}

// Writes at most `frames` of `samples`, never more than the output still lacks.
void writeFrames(AtomicFileWriter &output, const qint16 *samples, qint64 frames, qint64 &written, qint64 target)
{
    const qint64 count = std::min(frames, target - written);
    output.write(QByteArrayView(reinterpret_cast<const char *>(samples), count * kBytesPerFrame));
    written += count;
}

} // namespace

void LocalWAVConverter::writePCM(QByteArrayView pcm, const QUrl &destination, int maximumSeconds)
{
    if (maximumSeconds < 1 || maximumSeconds > kMaximumSecondsLimit || pcm.isEmpty() || pcm.size() % kBytesPerFrame != 0
        || pcm.size() > maximumSeconds * kCaptureBytesPerSecond)
        refuse();
    writeWAV(pcm, kCaptureRate, 1, 16, localPath(destination));
}

void LocalWAVConverter::convert(const QUrl &source, const QUrl &destination, const CancellationCheck &cancellationCheck)
{
    const QString destinationPath = localPath(destination);
    WavFileReader reader = openSource(localPath(source), destinationPath);
    const WavFileReader::Format &format = reader.format();
    if (format.encoding != WavFileReader::kIntegerPCM || format.bitsPerSample != 16 || format.channelCount != 1
        || format.blockAlign != kBytesPerFrame || (format.sampleRate != kCaptureRate && format.sampleRate != kRecognizerRate)
        || reader.frameCount() < 1)
        refuse();

    const bool resampling = format.sampleRate == kCaptureRate;
    // round(n × 2 / 3) in integers: the fraction is 0, 1/3 or 2/3.
    const qint64 target = resampling ? (reader.frameCount() * 2 + 1) / 3 : reader.frameCount();
    std::unique_ptr<AudioResampler> resampler;
    if (resampling && !(resampler = AudioResampler::create(kCaptureRate, kRecognizerRate)))
        refuse();

    AtomicFileWriter output(destinationPath);
    output.write(wavHeader(quint32(target * kBytesPerFrame), kRecognizerRate, 1, 16));
    std::vector<qint16> input(static_cast<size_t>(kPassFrames));
    std::vector<float> samples(static_cast<size_t>(kPassFrames));
    std::vector<qint16> converted(static_cast<size_t>(kPassFrames));
    qint64 consumed = 0;
    qint64 written = 0;
    for (;;) {
        if (cancellationCheck)
            cancellationCheck();
        const qint64 frames = reader.read(reinterpret_cast<char *>(input.data()), kPassFrames);
        if (frames == 0)
            break;
        consumed += frames;
        if (!resampling) {
            writeFrames(output, input.data(), frames, written, target);
            continue;
        }
        for (qint64 index = 0; index < frames; ++index)
            samples[size_t(index)] = float(input[size_t(index)]) / 32768.0f;
        const std::optional<size_t> produced =
            resampler->process(samples.data(), size_t(frames), converted.data(), converted.size());
        if (!produced)
            refuse();
        writeFrames(output, converted.data(), qint64(*produced), written, target);
    }
    // The file lost frames its header promised while it was read.
    if (consumed != reader.frameCount())
        refuse();
    while (resampler && written < target) {
        const std::optional<size_t> produced = resampler->drain(converted.data(), converted.size());
        if (!produced)
            refuse();
        writeFrames(output, converted.data(), qint64(*produced), written, target);
        if (*produced < converted.size())
            break;
    }
    // The filter's flush may leave the last frame or two short of the exact length: silence.
    const std::vector<qint16> silence(size_t(target - written));
    writeFrames(output, silence.data(), qint64(silence.size()), written, target);
    output.commit();
}
