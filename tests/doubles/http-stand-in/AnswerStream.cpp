// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnswerStream.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The framing around a chunk of at most pieceBytes: its size in hex and two line ends.
constexpr qsizetype chunkFraming = 16;

} // namespace

// Two things can drive sendMore: the socket's signals about written bytes or, for a trickled
// answer, the timer alone, because a signal would send the next piece ahead of its interval. The
// call at the end sends the head.
void AnswerStream::start(QTcpSocket *socket, Plan plan, std::function<void(qint64)> heldByGenerated)
{
    auto *stream = new AnswerStream(socket, std::move(plan), std::move(heldByGenerated));
    if (stream->m_plan.trickleBytes <= 0) {
        connect(socket, &QTcpSocket::bytesWritten, stream, &AnswerStream::sendMore);
        // A TLS socket tells of its bytes once they are encrypted, before the network took them.
        if (auto *tls = qobject_cast<QSslSocket *>(socket))
            connect(tls, &QSslSocket::encryptedBytesWritten, stream, &AnswerStream::sendMore);
    }
    stream->sendMore();
}

AnswerStream::AnswerStream(QTcpSocket *socket, Plan plan, std::function<void(qint64)> heldByGenerated)
    : QObject(socket)
    , m_socket(socket)
    , m_plan(std::move(plan))
    , m_heldByGenerated(std::move(heldByGenerated))
{
}

// On a TLS socket the first count is plain bytes still to be encrypted and the second is encrypted
// bytes waiting for the network, so both are needed.
qint64 AnswerStream::held() const
{
    const auto *tls = qobject_cast<const QSslSocket *>(m_socket);
    return m_socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

// The drop limit comes first, so a limit of 0 finishes the answer before even the head is sent.
bool AnswerStream::finished() const
{
    if (m_plan.dropAfter && m_sent >= *m_plan.dropAfter)
        return true;
    if (!m_headSent)
        return false;
    if (m_plan.generatedChunkedBytes)
        return m_lastChunkSent;
    return m_bodyOffset == m_plan.body.size();
}

QByteArray AnswerStream::nextPiece(qsizetype most)
{
    if (!m_headSent) {
        m_headSent = true;
        return m_plan.head;
    }
    if (!m_plan.generatedChunkedBytes) {
        const QByteArray piece = m_plan.body.mid(m_bodyOffset, most);
        m_bodyOffset += piece.size();
        return piece;
    }
    const qint64 left = *m_plan.generatedChunkedBytes - m_bodyOffset;
    if (left == 0) {
        m_lastChunkSent = true;
        return "0\r\n\r\n";
    }
    // Leaves room for the framing: 262144 allows 262128 body bytes. A trickle of 10 would give -6
    // and is raised to 1, since a chunk of size 0 would end the body early.
    const qsizetype size = qsizetype(std::min<qint64>(left, std::max<qsizetype>(1, most - chunkFraming)));
    m_bodyOffset += size;
    return QByteArray::number(size, 16) + "\r\n" + QByteArray(size, 'q') + "\r\n";
}

void AnswerStream::sendMore()
{
    if (m_done)
        return;
    const bool trickling = m_plan.trickleBytes > 0;
    if (!finished()) {
        // Nothing new is made while bytes are held. A trickled answer has no signal to wake it, so
        // it must set the timer again.
        if (held() > 0) {
            if (trickling)
                QTimer::singleShot(m_plan.trickleInterval, this, &AnswerStream::sendMore);
            return;
        }
        QByteArray piece = nextPiece(trickling && m_headSent ? m_plan.trickleBytes : pieceBytes);
        // Keeps m_sent from passing the limit: with a head of 100 bytes and a limit of 150, the
        // first body piece is cut to 50.
        if (m_plan.dropAfter)
            piece.truncate(qsizetype(std::min<qint64>(piece.size(), *m_plan.dropAfter - m_sent)));
        m_socket->write(piece);
        m_sent += piece.size();
        if (m_plan.generatedChunkedBytes && m_heldByGenerated)
            m_heldByGenerated(held());
    }
    if (finished()) {
        m_done = true;
        // disconnectFromHost still sends what the socket holds before it closes. A drop closes
        // even a connection marked to stay open.
        if (!m_plan.keepOpen || m_plan.dropAfter)
            m_socket->disconnectFromHost();
        return;
    }
    if (trickling)
        QTimer::singleShot(m_plan.trickleInterval, this, &AnswerStream::sendMore);
}
