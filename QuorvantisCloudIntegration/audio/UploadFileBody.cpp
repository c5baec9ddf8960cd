// SPDX-License-Identifier: GPL-3.0-or-later
#include "UploadFileBody.h"

#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/SharedTask.h>

#include <QPointer>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Feeds an upload from a file through a small buffer filled ahead of the transfer. readAhead()
// starts a read off the calling thread, received() adds its chunk and emits readyRead(), and
// readData() drains the buffer and calls readAhead() again. reset() raises the generation, by
// which received() tells a late chunk from a current one. Each read holds the shared descriptor
// itself, so the file stays open for it even when the body is gone.
constexpr qint64 kChunkBytes = 65536;

// Never destroyed: a thread held by a disk that stopped answering must not hold the exit.
BlockingPool &uploadReads()
{
    static auto *pool = new BlockingPool(QStringLiteral("quorvantis.cloud-audio-upload-reads"), 1);
    return *pool;
}

// `count` bytes of `file` from `offset`, or the reason why not.
struct Chunk {
    QByteArray bytes;
    QString failure;
};

Chunk readChunk(const FileDescriptor &file, qint64 offset, qint64 count, const QString &path)
{
    QByteArray bytes(count, Qt::Uninitialized);
    qint64 done = 0;
    while (done < count) {
        // pread may return fewer bytes than asked, hence the loop. It takes its own offset and
        // leaves the file position alone, so bodies sharing the descriptor do not disturb each
        // other.
        const ssize_t got = ::pread(file.get(), bytes.data() + done, size_t(count - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {{}, FileError::fromErrno(QStringLiteral("read"), path, errno).description()};
        if (got == 0)
            return {{}, QStringLiteral("%1 ended before its size.").arg(path)};
        done += got;
    }
    return {bytes, {}};
}

} // namespace

UploadFileBody::UploadFileBody(std::shared_ptr<FileDescriptor> file, qint64 size, QString path)
    : m_file(std::move(file))
    , m_size(size)
    , m_path(std::move(path))
{
    // Unbuffered: what a reset() drops is not kept in QIODevice's own buffer.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    readAhead();
}

std::shared_ptr<FileDescriptor> UploadFileBody::sharedForReading(FileDescriptor file)
{
    return {new FileDescriptor(std::move(file)), [](FileDescriptor *held) {
                // Nobody waits for the close.
                [[maybe_unused]] const QFuture<void> closing = uploadReads().run([held] { delete held; });
            }};
}

bool UploadFileBody::reset()
{
    ++m_generation;
    m_buffer.clear();
    m_requested = 0;
    // A read from before the reset may still be running; it no longer counts, so readAhead() can
    // ask from offset 0 at once.
    m_reading = false;
    m_failed = false;
    readAhead();
    return true;
}

qint64 UploadFileBody::bytesAvailable() const
{
    return m_buffer.size() + QIODevice::bytesAvailable();
}

qint64 UploadFileBody::readData(char *data, qint64 maxSize)
{
    if (m_buffer.isEmpty()) {
        // The end is reported only when no read is pending; 0 means that bytes may still come.
        if (m_failed || (m_requested == m_size && !m_reading))
            return -1;
        readAhead();
        return 0;
    }
    const qint64 count = std::min(maxSize, qint64(m_buffer.size()));
    std::memcpy(data, m_buffer.constData(), size_t(count));
    m_buffer.remove(0, count);
    readAhead();
    return count;
}

void UploadFileBody::readAhead()
{
    // A read starts only below 65,536 buffered bytes, so the buffer never exceeds 65,535 + 65,536
    // = 131,071.
    if (m_reading || m_failed || m_requested == m_size || m_buffer.size() >= kChunkBytes)
        return;
    const qint64 offset = m_requested;
    // The last chunk may be shorter: 150,000 bytes are read as 65,536, 65,536 and 18,928.
    const qint64 count = std::min(kChunkBytes, m_size - offset);
    m_requested += count;
    m_reading = true;
    launch(this, [self = QPointer<UploadFileBody>(this), file = m_file, offset, count, path = m_path,
                  generation = m_generation]() -> QCoro::Task<void> {
        const SharedTask<Chunk> reading(uploadReads().run([file, offset, count, path] {
            return readChunk(*file, offset, count, path);
        }));
        const Chunk chunk = co_await reading;
        // The body may have been destroyed during the read.
        if (self)
            self->received(generation, chunk.bytes, chunk.failure);
    });
}

void UploadFileBody::received(quint64 generation, const QByteArray &chunk, const QString &failure)
{
    if (generation != m_generation)
        return;
    m_reading = false;
    if (failure.isEmpty()) {
        m_buffer += chunk;
        readAhead();
    } else {
        // Bytes already buffered are still handed out before readData() returns -1.
        m_failed = true;
        setErrorString(failure);
    }
    // Emitted after a failure too, so that a waiting transfer reads again and meets the end.
    Q_EMIT readyRead();
}
