// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloudAudioDownload.h"

#include "CanonicalCloudWAV.h"

#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/playback/PlaybackFileLook.h>

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace {

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// Every mismatch in the answer's head ends in this one sentence, so a wrong status, type, length
// or digest all look alike to the caller.
ProductError notDownloadable()
{
    return ProductError(QStringLiteral("Cloud audio could not be downloaded. It may have expired; refresh the library and try again."));
}

// Field names match in any letter case and the first match wins. An absent field gives nullopt,
// which stays distinct from a field sent with an empty value.
std::optional<QByteArray> headerValue(const Headers &headers, QByteArrayView name)
{
    for (const auto &[field, value] : headers) {
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// The media type before any parameters, compared as sent: no trimming, no case folding.
bool isCanonicalWavType(const std::optional<QByteArray> &contentType)
{
    if (!contentType)
        return false;
    // Empty pieces are skipped, so "audio/wav;x=1" and ";audio/wav" both pass, while "audio/wav
    // ;x=1" fails on the space left before the semicolon.
    const QList<QByteArray> pieces = contentType->split(';');
    const auto type = std::find_if(pieces.cbegin(), pieces.cend(), [](const QByteArray &piece) { return !piece.isEmpty(); });
    return type != pieces.cend() && *type == "audio/wav";
}

} // namespace

// The work queued for the file thread shares ownership of this state, so a step still waiting
// there can run after the download object is gone.
struct CloudAudioDownload::File {
    QString path;
    FileDescriptor descriptor;
    bool moved = false;
    // The first failure; `failed` is set once `failure` holds it, for the transfer's thread.
    std::exception_ptr failure;
    std::atomic<bool> failed = false;

    void fail(std::exception_ptr error)
    {
        failure = std::move(error);
        // The release store publishes `failure`, written just before it; receive() reads the flag
        // with acquire before it touches the exception on the other thread.
        failed.store(true, std::memory_order_release);
    }

    void create(const QString &cache)
    {
        const QString candidate = cache + u'/' + newUuidText() + QStringLiteral(".part");
        // O_EXCL and O_NOFOLLOW make the open fail if the name already exists, even as a symbolic
        // link, and 0600 keeps the file to its owner.
        descriptor = FileDescriptor(
            ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!descriptor.isValid()) {
            fail(std::make_exception_ptr(ProductError(QStringLiteral("Audio download could not create a private cache file."))));
            return;
        }
        // Set only once the open has succeeded, so remove() never unlinks a file that create() did
        // not make.
        path = candidate;
    }

    void write(const QByteArray &block)
    {
        // Relaxed order is enough here, since fail() runs on this same thread. Blocks queued
        // behind a failure are dropped, which keeps the first error as the one reported.
        if (failed.load(std::memory_order_relaxed))
            return;
        try {
            descriptor.writeAll(block, path);
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void moveTo(const QString &destination)
    {
        // Runs behind every queued write, so a failure of the last blocks, which no later
        // receive() could notice, surfaces here and keeps an incomplete file out of the cache.
        if (failed.load(std::memory_order_relaxed))
            std::rethrow_exception(failure);
        descriptor.close();
        // rename() replaces an existing destination in one step, so a reader finds either the old
        // copy or the complete new one. If it fails, `path` is still set and remove() deletes the
        // partial file.
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(destination).constData()) != 0)
            throw FileError::fromErrno(QStringLiteral("move"), path, errno);
        moved = true;
    }

    void remove()
    {
        descriptor.close();
        if (!path.isEmpty() && !moved)
            ::unlink(QFile::encodeName(path).constData());
        // Clearing the path makes a second call harmless, as when the destructor queues a removal
        // after discard() has already done one.
        path.clear();
    }
};

CloudAudioDownload::CloudAudioDownload(QString cache, CloudAudioMetadata::Verified expected, CancellationToken cancellation)
    : m_cache(std::move(cache))
    , m_expected(std::move(expected))
    , m_cancellation(std::move(cancellation))
    , m_file(std::make_shared<File>())
{
    m_block.reserve(CanonicalCloudWAV::kDigestBlockBytes);
}

CloudAudioDownload::~CloudAudioDownload()
{
    // Before the head is accepted no file has been asked for, so there is nothing to remove.
    if (m_accepted)
        onFileThread([file = m_file] { file->remove(); });
}

bool CloudAudioDownload::receive(const HttpReplyHead &head, QByteArrayView piece)
{
    // Exceptions end here: they are kept for failure(), and the transfer only sees false.
    // Cancellation and an earlier write failure are looked at first, so neither lets another piece
    // through.
    try {
        m_cancellation.throwIfCancelled();
        if (m_file->failed.load(std::memory_order_acquire))
            std::rethrow_exception(m_file->failure);
        if (!m_accepted)
            accept(head);
        take(piece);
    } catch (...) {
        m_failure = std::current_exception();
        return false;
    }
    return true;
}

void CloudAudioDownload::accept(const HttpReplyHead &head)
{
    // A negative announced length means none was sent; that passes here and leaves the length to
    // the count in take() and finish(). A missing digest field compares unequal and is refused.
    if (head.status != 200 || (head.announcedLength >= 0 && head.announcedLength != m_expected.length)
        || !isCanonicalWavType(headerValue(head.headers, "Content-Type"))
        || headerValue(head.headers, "X-Audio-SHA256") != m_expected.hash.toLatin1())
        throw notDownloadable();
    onFileThread([file = m_file, cache = m_cache] { file->create(cache); });
    m_accepted = true;
}

void CloudAudioDownload::take(QByteArrayView piece)
{
    m_count += piece.size();
    // Checked before any byte of the piece is hashed or stored: with 100 bytes expected and 90
    // taken, a piece of 20 makes 110 and is refused whole.
    if (m_count > m_expected.length)
        throw ProductError(QStringLiteral("Cloud audio exceeded its declared size."));
    if (m_header.size() < CanonicalCloudWAV::kHeaderBytes)
        m_header += piece.first(std::min(piece.size(), CanonicalCloudWAV::kHeaderBytes - m_header.size()));
    // With an empty buffer, a piece of 100,000 bytes sends 65,536 straight on and buffers 34,464.
    // A following piece of 40,000 fills the block with 31,072 and leaves 8,928 buffered.
    while (!piece.isEmpty()) {
        const qsizetype room = CanonicalCloudWAV::kDigestBlockBytes - m_block.size();
        if (m_block.isEmpty() && piece.size() >= room) {
            writeBlock(piece.first(room));
        } else {
            m_block += piece.first(std::min(room, piece.size()));
            if (m_block.size() == CanonicalCloudWAV::kDigestBlockBytes) {
                writeBlock(m_block);
                m_block.clear();
            }
        }
        // `room` was taken before the buffer grew, so this drops exactly the bytes that either
        // branch consumed.
        piece = piece.sliced(std::min(room, piece.size()));
    }
}

void CloudAudioDownload::writeBlock(QByteArrayView block)
{
    m_hash.addData(block);
    // The bytes are copied because the view points into the transfer's piece or into m_block,
    // which may be gone or cleared before the file thread gets to them.
    onFileThread([file = m_file, bytes = block.toByteArray()] { file->write(bytes); });
}

QCoro::Task<void> CloudAudioDownload::finish(HttpReply reply, QString destination)
{
    // An answer without a body never reached receive(), so its head is checked now; an empty error
    // answer thus gets the download sentence, not the checksum one.
    if (!m_accepted) {
        const std::optional<QByteArray> length = headerValue(reply.headers, "Content-Length");
        accept(HttpReplyHead{reply.status, length ? length->toLongLong() : -1, reply.headers});
    }
    // The last, usually shorter block has to be hashed before the digest is read.
    writeBlock(m_block);
    m_block.clear();
    // The header is rebuilt from the PCM length, the expected length less the header, and must
    // match the first bytes received.
    if (m_count != m_expected.length || QString::fromLatin1(m_hash.result().toHex()) != m_expected.hash
        || m_header != CanonicalCloudWAV::header(m_expected.length - CanonicalCloudWAV::kHeaderBytes))
        throw ProductError(QStringLiteral("Cloud audio failed its size or checksum check. Refresh the library to retry."));
    m_cancellation.throwIfCancelled();
    QCoro::Task<void> moving = awaitedOnFileThread([file = m_file, destination] { file->moveTo(destination); });
    co_await std::move(moving);
}

QCoro::Task<void> CloudAudioDownload::discard()
{
    // Another wait would cost a second full limit. The destructor still queues the removal.
    if (m_fileThreadSilent)
        co_return;
    QCoro::Task<void> removing = awaitedOnFileThread([file = m_file] { file->remove(); });
    co_await std::move(removing);
}

QCoro::Task<void> CloudAudioDownload::awaitedOnFileThread(std::function<void()> work)
{
    try {
        QCoro::Task<void> running = BlockingOperation::runWithin(playback_file_look::pool(), std::move(work),
                                                                 playback_file_look::kLimit, playback_file_look::scheduler());
        co_await std::move(running);
        // Only a timeout is translated below; an error thrown by the work itself, such as a failed
        // move, passes to the caller unchanged.
        co_return;
    } catch (const BlockingOperation::TimedOut &) {
    }
    m_fileThreadSilent = true;
    throw playback_file_look::notAnswering();
}

void CloudAudioDownload::onFileThread(std::function<void()> work)
{
    // Awaited by nobody: finish() and discard() come after it on the same thread.
    static_cast<void>(playback_file_look::pool().run(std::move(work)));
}
