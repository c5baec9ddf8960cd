// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloudAudioDownload.h"

#include "CanonicalCloudWAV.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace {

using Headers = QList<std::pair<QByteArray, QByteArray>>;

ProductError notDownloadable()
{
    return ProductError(QStringLiteral("Cloud audio could not be downloaded. It may have expired; refresh the library and try again."));
}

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
    const QList<QByteArray> pieces = contentType->split(';');
    const auto type = std::find_if(pieces.cbegin(), pieces.cend(), [](const QByteArray &piece) { return !piece.isEmpty(); });
    return type != pieces.cend() && *type == "audio/wav";
}

} // namespace

CloudAudioDownload::CloudAudioDownload(QString cache, CloudAudioMetadata::Verified expected, CancellationToken cancellation)
    : m_cache(std::move(cache))
    , m_expected(std::move(expected))
    , m_cancellation(std::move(cancellation))
{
    m_block.reserve(CanonicalCloudWAV::kDigestBlockBytes);
}

CloudAudioDownload::~CloudAudioDownload()
{
    m_file.close();
    if (!m_path.isEmpty() && !m_moved)
        ::unlink(QFile::encodeName(m_path).constData());
}

bool CloudAudioDownload::receive(const HttpReplyHead &head, QByteArrayView piece)
{
    try {
        m_cancellation.throwIfCancelled();
        if (!m_accepted)
            accept(head);
        take(piece);
    } catch (...) {
        m_failure = std::current_exception();
        return false;
    }
    return true;
}

void CloudAudioDownload::rethrowFailure() const
{
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void CloudAudioDownload::accept(const HttpReplyHead &head)
{
    if (head.status != 200 || (head.announcedLength >= 0 && head.announcedLength != m_expected.length)
        || !isCanonicalWavType(headerValue(head.headers, "Content-Type"))
        || headerValue(head.headers, "X-Audio-SHA256") != m_expected.hash.toLatin1())
        throw notDownloadable();
    m_path = m_cache + u'/' + newUuidText() + QStringLiteral(".part");
    m_file = FileDescriptor(::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!m_file.isValid()) {
        m_path.clear();
        throw ProductError(QStringLiteral("Audio download could not create a private cache file."));
    }
    m_accepted = true;
}

void CloudAudioDownload::take(QByteArrayView piece)
{
    m_count += piece.size();
    if (m_count > m_expected.length)
        throw ProductError(QStringLiteral("Cloud audio exceeded its declared size."));
    if (m_header.size() < CanonicalCloudWAV::kHeaderBytes)
        m_header += piece.first(std::min(piece.size(), CanonicalCloudWAV::kHeaderBytes - m_header.size()));
    while (!piece.isEmpty()) {
        const qsizetype room = CanonicalCloudWAV::kDigestBlockBytes - m_block.size();
        // Whole blocks of a large piece go out without a copy.
        if (m_block.isEmpty() && piece.size() >= room) {
            writeBlock(piece.first(room));
        } else {
            m_block += piece.first(std::min(room, piece.size()));
            if (m_block.size() == CanonicalCloudWAV::kDigestBlockBytes) {
                writeBlock(m_block);
                m_block.clear();
            }
        }
        piece = piece.sliced(std::min(room, piece.size()));
    }
}

void CloudAudioDownload::writeBlock(QByteArrayView block)
{
    m_hash.addData(block);
    m_file.writeAll(block, m_path);
}

void CloudAudioDownload::finish(const HttpReply &reply, const QString &destination)
{
    if (!m_accepted) {
        const std::optional<QByteArray> length = headerValue(reply.headers, "Content-Length");
        accept(HttpReplyHead{reply.status, length ? length->toLongLong() : -1, reply.headers});
    }
    writeBlock(m_block);
    m_block.clear();
    if (m_count != m_expected.length || QString::fromLatin1(m_hash.result().toHex()) != m_expected.hash
        || m_header != CanonicalCloudWAV::header(m_expected.length - CanonicalCloudWAV::kHeaderBytes))
        throw ProductError(QStringLiteral("Cloud audio failed its size or checksum check. Refresh the library to retry."));
    m_cancellation.throwIfCancelled();
    m_file.close();
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(destination).constData()) != 0)
        throw FileError::fromErrno(QStringLiteral("move"), m_path, errno);
    m_moved = true;
}
