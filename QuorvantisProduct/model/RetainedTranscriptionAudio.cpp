// SPDX-License-Identifier: GPL-3.0-or-later
#include "RetainedTranscriptionAudio.h"

#include "TranscriptionRetryError.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/Sha256.h>

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Proves that a saved WAV has one exact layout and takes two SHA-256 digests of it in a single
// pass. The constructor opens the file, checks the fixed header, then streams the payload through
// both digests and confirms that the file ends there. The stages share one descriptor and its read
// position, so their order matters. The digest and length members are filled only after the last
// check.
constexpr qsizetype kHeaderBytes = 44;

[[noreturn]] void refuse()
{
    throw TranscriptionRetryError(TranscriptionRetryError::Kind::audioUnavailable);
}

// Reads up to `capacity` bytes into `buffer`, fewer only at the end of the file.
qsizetype readUpTo(const FileDescriptor &file, char *buffer, qsizetype capacity, const QString &path)
{
    qsizetype filled = 0;
    // A read may return fewer bytes than asked before the end, so only a zero count ends the loop
    // early.
    while (filled < capacity) {
        const ssize_t count = ::read(file.get(), buffer + filled, size_t(capacity - filled));
        if (count < 0) {
            // A signal interrupted the call before it transferred anything, so the same read is
            // repeated.
            if (errno == EINTR)
                continue;
            throw FileError::fromErrno(QStringLiteral("read"), path, errno);
        }
        if (count == 0)
            break;
        filled += count;
    }
    return filled;
}

// The array has five elements because the literal carries a terminating NUL; only the four tag
// characters are compared.
bool hasTag(const char *header, qsizetype offset, const char (&tag)[5])
{
    return std::equal(tag, tag + 4, header + offset);
}

quint16 uint16At(const char *header, qsizetype offset)
{
    return qFromLittleEndian<quint16>(header + offset);
}

quint32 uint32At(const char *header, qsizetype offset)
{
    return qFromLittleEndian<quint32>(header + offset);
}

// The payload length the header declares, once every field holds its one accepted value.
qint64 validatedPayloadLength(const char *header)
{
    // One second of audio declares 48,000 here and 48,036 at offset 4: that size covers the file
    // except its first 8 bytes, so 36 header bytes plus the payload.
    const quint32 payload = uint32At(header, 40);
    const bool canonical = hasTag(header, 0, "RIFF") && hasTag(header, 8, "WAVE") && hasTag(header, 12, "fmt ")
        && uint32At(header, 16) == 16 && uint16At(header, 20) == 1 && uint16At(header, 22) == 1
        && uint32At(header, 24) == 24000 && uint32At(header, 28) == 48000 && uint16At(header, 32) == 2
        && uint16At(header, 34) == 16 && hasTag(header, 36, "data") && payload % 2 == 0 && payload >= 1
        && payload <= RetainedTranscriptionAudio::maximumSourceBytes && uint32At(header, 4) == payload + 36;
    if (!canonical)
        refuse();
    return payload;
}

} // namespace

FileDescriptor RetainedTranscriptionAudio::open(const QUrl &url)
{
    if (!url.isLocalFile())
        refuse();
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO.
    FileDescriptor file(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.isValid())
        refuse();
    // The type is checked on the descriptor, not the path, so the file examined is the file later
    // read.
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        refuse();
    // Only O_NONBLOCK is removed; the other status flags are kept as they were.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        refuse();
    return file;
}

RetainedTranscriptionAudio::RetainedTranscriptionAudio(const QUrl &url, const CancellationToken &cancellation)
    : m_url(url)
{
    const FileDescriptor file = open(url);
    const QString path = url.toLocalFile();
    char header[kHeaderBytes];
    if (readUpTo(file, header, kHeaderBytes, path) < kHeaderBytes)
        refuse();
    const qint64 payload = validatedPayloadLength(header);

    Sha256 wholeFile;
    Sha256 source;
    wholeFile.addData(QByteArrayView(header, kHeaderBytes));
    QByteArray buffer(readBytes, Qt::Uninitialized);
    for (qint64 remaining = payload; remaining > 0;) {
        cancellation.throwIfCancelled();
        // A payload of 100,000 bytes takes two rounds, 65,536 and then 34,464, so the trailing
        // bytes are never hashed as payload.
        const qsizetype count = readUpTo(file, buffer.data(), qsizetype(std::min(remaining, readBytes)), path);
        // The file ended before the declared payload did.
        if (count == 0)
            refuse();
        const QByteArrayView piece(buffer.constData(), count);
        wholeFile.addData(piece);
        source.addData(piece);
        remaining -= count;
    }
    // One byte more than the declared payload is enough to reject the file.
    char trailing = 0;
    if (readUpTo(file, &trailing, 1, path) != 0)
        refuse();

    m_wavSHA256 = QString::fromLatin1(wholeFile.result().toHex());
    m_sourceSHA256 = QString::fromLatin1(source.result().toHex());
    m_sourceByteLength = payload;
}
