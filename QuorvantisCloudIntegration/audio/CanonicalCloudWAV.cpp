// SPDX-License-Identifier: GPL-3.0-or-later
#include "CanonicalCloudWAV.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FileFlush.h>
#include <QuorvantisFoundation/RegularFile.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisFoundation/Sha256.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisPlatform/AudioFileReader.h>
#include <QuorvantisPlatform/AudioResampler.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

// The resampler writes samples in host order; the file is little-endian.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

namespace {

constexpr qint64 kBytesPerFrame = 2;

ProductError unreadableSource()
{
    return ProductError(QStringLiteral("The local capture audio could not be read."));
}

ProductError undecodableSource()
{
    return ProductError(QStringLiteral("The local capture audio could not be decoded."));
}

ProductError unsupportedAudio()
{
    return ProductError(QStringLiteral("Playback storage supports mono recordings up to 30 minutes."));
}

ProductError beyondPlaybackLimit()
{
    return ProductError(QStringLiteral("Audio exceeds the 30 minute playback limit."));
}

ProductError unfinishedConversion()
{
    return ProductError(QStringLiteral("Audio conversion did not finish."));
}

ProductError noPlaybackAudio()
{
    return ProductError(QStringLiteral("This recording has no playback audio."));
}

ProductError noTemporaryFile()
{
    return ProductError(QStringLiteral("Audio preparation could not create a temporary file."));
}

QString localPath(const QUrl &url, const QString &action)
{
    if (!url.isLocalFile())
        throw FileError::fromErrno(action, url.toString(), EINVAL);
    return url.toLocalFile();
}

// Whether the file at `path` is gone, or is no regular file, for good: a failed open of a regular
// file that is there (no descriptor left, no access for now) may pass later.
bool absentForGood(const QString &path)
{
    struct stat status{};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG;
    return !S_ISREG(status.st_mode);
}

// The source once it has passed the gates on the file itself. It is opened once, without
// following a link and without blocking on a FIFO, and the descriptor that was checked is the one
// the decoder reads. An open that may pass later throws its FileError.
AudioFileReader openSource(const QUrl &source)
{
    if (!source.isLocalFile())
        throw unreadableSource();
    FileDescriptor file;
    try {
        file = openRegularFile(source.toLocalFile(), O_RDONLY);
    } catch (const FileError &) {
        if (absentForGood(source.toLocalFile()))
            throw unreadableSource();
        throw;
    }
    struct stat status{};
    if (::fstat(file.get(), &status) != 0)
        throw FileError::fromErrno(QStringLiteral("inspect"), source.toLocalFile(), errno);
    if (status.st_size < CanonicalCloudWAV::kMinimumSourceBytes || status.st_size > CanonicalCloudWAV::kMaximumSourceBytes)
        throw unreadableSource();
    try {
        return AudioFileReader(std::move(file));
    } catch (const UserFacingError &) {
        throw undecodableSource();
    }
}

// The canonical file one preparation writes, created exclusively in the (private) folder with
// the placeholder header. Closed when it goes, and removed too unless kept for the caller.
class PreparationFile {
public:
    explicit PreparationFile(const QString &folder)
        : m_path(QDir(folder).filePath(newUuidText() + QStringLiteral(".wav")))
        , m_file(::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600))
    {
        if (!m_file.isValid())
            throw noTemporaryFile();
        // The umask may have taken bits of the creation mode, the user's own included.
        try {
            if (::fchmod(m_file.get(), 0600) != 0)
                throw noTemporaryFile();
            m_file.writeAll(CanonicalCloudWAV::header(0), m_path);
        } catch (const UserFacingError &) {
            remove();
            throw noTemporaryFile();
        }
    }
    PreparationFile(const PreparationFile &) = delete;
    PreparationFile &operator=(const PreparationFile &) = delete;
    ~PreparationFile()
    {
        if (!m_kept)
            remove();
    }

    const QString &path() const { return m_path; }

    void append(const qint16 *samples, std::size_t frames) const
    {
        m_file.writeAll(QByteArrayView(reinterpret_cast<const char *>(samples), qint64(frames) * kBytesPerFrame), m_path);
    }

    // Puts the final header over the placeholder and flushes the file to storage.
    void finish(qint64 pcmBytes) const
    {
        const QByteArray header = CanonicalCloudWAV::header(pcmBytes);
        errno = 0;
        if (::pwrite(m_file.get(), header.constData(), size_t(header.size()), 0) != header.size())
            throw FileError::fromErrno(QStringLiteral("write"), m_path, errno ? errno : EIO);
        flushFile(m_file, m_path);
    }

    void keep() { m_kept = true; }

private:

    void remove()
    {
        m_file.close();
        ::unlink(QFile::encodeName(m_path).constData());
    }

    QString m_path;
    FileDescriptor m_file;
    bool m_kept = false;
};

// Decodes every frame of `reader`, converts it and appends it to `output`, a buffer at a time:
// the PCM bytes written.
qint64 convert(AudioFileReader &reader, AudioResampler &resampler, const PreparationFile &output,
               const CancellationToken &cancellation)
{
    std::vector<float> input(std::size_t(CanonicalCloudWAV::kConversionFrames));
    std::vector<qint16> converted(std::size_t(CanonicalCloudWAV::kConversionFrames));
    qint64 pcmBytes = 0;
    // Appends what one call of the resampler wrote: whether it filled the buffer.
    const auto appendConverted = [&](std::optional<std::size_t> frames) {
        if (!frames)
            throw unfinishedConversion();
        pcmBytes += qint64(*frames) * kBytesPerFrame;
        if (pcmBytes > CanonicalCloudWAV::kMaximumPCMBytes)
            throw beyondPlaybackLimit();
        output.append(converted.data(), *frames);
        return *frames == converted.size();
    };

    for (qint64 remaining = reader.frameCount(); remaining > 0;) {
        cancellation.throwIfCancelled();
        qint64 frames = 0;
        try {
            frames = reader.read(input.data(), std::min(CanonicalCloudWAV::kConversionFrames, remaining));
        } catch (const UserFacingError &) {
            throw undecodableSource();
        }
        if (frames == 0)
            break;
        remaining -= frames;
        // Output beyond one buffer is collected at once, so that raising the rate never piles it up.
        bool full = appendConverted(resampler.process(input.data(), std::size_t(frames), converted.data(), converted.size()));
        while (full)
            full = appendConverted(resampler.process(nullptr, 0, converted.data(), converted.size()));
    }
    // The end of the input: what the resampler still holds, until it writes less than a buffer.
    bool full = true;
    while (full)
        full = appendConverted(resampler.drain(converted.data(), converted.size()));
    return pcmBytes;
}

} // namespace

PreparedCloudAudio CanonicalCloudWAV::prepare(const QUrl &source, const QUrl &folder, const CancellationToken &cancellation)
{
    cancellation.throwIfCancelled();
    AudioFileReader reader = openSource(source);
    const double seconds = double(reader.frameCount()) / reader.sampleRate();
    if (reader.channelCount() != 1 || reader.frameCount() < 1 || !(seconds <= kLongestSourceSeconds))
        throw unsupportedAudio();
    const std::unique_ptr<AudioResampler> resampler = AudioResampler::create(reader.sampleRate(), kSampleRate);
    if (!resampler)
        throw unsupportedAudio();

    const QString folderPath = localPath(folder, QStringLiteral("create the folder"));
    ensurePrivateDirectory(folderPath);
    PreparationFile output(folderPath);
    const qint64 pcmBytes = convert(reader, *resampler, output, cancellation);
    if (pcmBytes < 1)
        throw noPlaybackAudio();
    output.finish(pcmBytes);
    const Digest fingerprint = digest(QUrl::fromLocalFile(output.path()), cancellation);
    output.keep();
    return PreparedCloudAudio{QUrl::fromLocalFile(output.path()), fingerprint.byteCount, fingerprint.sha256};
}

bool CanonicalCloudWAV::refusesSource(const ProductError &error)
{
    for (const ProductError &refusal :
         {unreadableSource(), undecodableSource(), unsupportedAudio(), beyondPlaybackLimit(), noPlaybackAudio()}) {
        if (refusal.description() == error.description())
            return true;
    }
    return false;
}

QByteArray CanonicalCloudWAV::header(qint64 pcmBytes)
{
    return wavHeader(quint64(pcmBytes), kSampleRate, 1, 16);
}

CanonicalCloudWAV::Digest CanonicalCloudWAV::digest(const QUrl &file, const CancellationToken &cancellation)
{
    const QString path = localPath(file, QStringLiteral("open"));
    const FileDescriptor input = openRegularFile(path, O_RDONLY);
    Sha256 hash;
    cancellation.throwIfCancelled();
    QByteArray block(kDigestBlockBytes, Qt::Uninitialized);
    qint64 byteCount = 0;
    for (;;) {
        const ssize_t count = ::read(input.get(), block.data(), std::size_t(block.size()));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw FileError::fromErrno(QStringLiteral("read"), path, errno);
        }
        if (count == 0)
            break;
        byteCount += count;
        if (byteCount > kMaximumFileBytes)
            throw beyondPlaybackLimit();
        hash.addData(QByteArrayView(block.constData(), count));
        cancellation.throwIfCancelled();
    }
    return Digest{byteCount, QString::fromLatin1(hash.result().toHex())};
}
