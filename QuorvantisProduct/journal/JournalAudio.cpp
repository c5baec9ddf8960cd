// SPDX-License-Identifier: GPL-3.0-or-later
// The audio steps of journal recovery: promoting a journal's PCM to a WAV file, telling whether
// a Library entry's audio is the engine's own and whether a WAV file holds a journal's audio, and
// making retained files durable.
#include "JournalFiles.h"

#include "JournalStaging.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FileFlush.h>
#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace {
// Copies journal PCM into WAV files and compares the two. promoteWAV() and payloadHoldingJournal()
// build their header with the same formatHeader(), so a promoted file is recognised later only
// while that header stays the same. Copying and comparing go piece by piece, which bounds the
// memory used for a long capture. Promotion and flushing report trouble by throwing, whereas
// isOwnedAudio() and payloadHoldingJournal() turn a standard exception into a plain no.
constexpr qint64 kCopyPieceBytes = 65536;
const QString kAudioFolder = QStringLiteral("/core-home/.tavro/quorvantis/audio");

QByteArray formatHeader(qint64 payloadBytes)
{
    return wavHeader(quint64(payloadBytes), RecordingProviderSessionConfiguration::sampleRate,
                     RecordingProviderSessionConfiguration::channels,
                     RecordingProviderSessionConfiguration::bitsPerSample);
}

// `size` bytes of `file` from `offset`; the storage error when fewer are there.
QByteArray readAt(const FileDescriptor &file, qint64 offset, qint64 size)
{
    QByteArray bytes(qsizetype(size), '\0');
    for (qint64 filled = 0; filled < size;) {
        // pread leaves the descriptor's own offset alone; a short read continues at offset +
        // filled.
        const ssize_t count = ::pread(file.get(), bytes.data() + filled, size_t(size - filled), off_t(offset + filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw ProductError::storage();
        filled += count;
    }
    return bytes;
}

void copyPayload(const FileDescriptor &journal, qint64 bytes, const FileDescriptor &staging)
{
    // read() below starts at the descriptor's offset, which earlier use may have moved.
    if (::lseek(journal.get(), 0, SEEK_SET) != 0)
        throw ProductError::storage();
    QByteArray piece(qsizetype(std::min(bytes, kCopyPieceBytes)), '\0');
    for (qint64 left = bytes; left > 0;) {
        // With full reads, 150000 bytes go over as 65536, 65536 and 18928. A short read is fine,
        // as only count bytes are written and subtracted.
        const ssize_t count = ::read(journal.get(), piece.data(), size_t(std::min(left, kCopyPieceBytes)));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw ProductError::storage();
        JournalFiles::write(QByteArrayView(piece.constData(), count), staging);
        left -= count;
    }
}
}

namespace JournalFiles {

void promoteWAV(const FileDescriptor &journal, qint64 bytes, const QString &target,
                const std::function<void()> &beforeDirectorySync)
{
    // Only a regular file is ever replaced.
    if (entryExists(target))
        openRegular(target, false);
    replaceThroughStaging(
        target, QStringLiteral(".partial"),
        [&](const FileDescriptor &staging) {
            // The payload size is known beforehand, so the header is final and never patched after
            // the copy.
            write(formatHeader(bytes), staging);
            copyPayload(journal, bytes, staging);
        },
        beforeDirectorySync);
}

QString audioFolder(const QString &libraryFolder)
{
    return libraryFolder + kAudioFolder;
}

bool isOwnedAudio(const QUrl &url, const QString &audioFolder)
{
    if (!url.isLocalFile())
        return false;
    try {
        const QString canonical = canonicalStateDirectory(url.toLocalFile());
        // The added slash keeps a sibling such as "audio-old" from matching. The comparison is
        // textual, so audioFolder must be canonical too.
        if (!canonical.startsWith(audioFolder + u'/'))
            return false;
        return sizeOf(openRegular(canonical, false)) > kWavHeaderBytes;
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<qint64> payloadHoldingJournal(const QString &wav, const FileDescriptor &journal, qint64 bytes)
{
    try {
        const FileDescriptor file = openRegular(wav, false);
        // Negative for a file shorter than a header; the first test below then refuses it before
        // the cast to unsigned.
        const qint64 payload = sizeOf(file) - kWavHeaderBytes;
        if (payload < bytes || quint64(payload) > kMaxWavPayloadBytes
            || readAt(file, 0, kWavHeaderBytes) != formatHeader(payload))
            return std::nullopt;
        for (qint64 offset = 0; offset < bytes; offset += kCopyPieceBytes) {
            const qint64 piece = std::min(bytes - offset, kCopyPieceBytes);
            // The same PCM sits kWavHeaderBytes further on in the WAV.
            if (readAt(file, kWavHeaderBytes + offset, piece) != readAt(journal, offset, piece))
                return std::nullopt;
        }
        // May exceed bytes: a journal of 48000 bytes that matches the start of a 96000-byte
        // payload yields 96000.
        return payload;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void confirmDurable(const QString &path)
{
    const FileDescriptor file = openRegular(path, false);
    try {
        // Contents first, then the folder that holds the file's name.
        flushFile(file, path);
        flushFolder(QFileInfo(path).path(), FolderLink::Refuse);
    } catch (const FileError &) {
        throw ProductError::storage();
    }
}

}
