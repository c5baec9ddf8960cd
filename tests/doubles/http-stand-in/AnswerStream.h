// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

class QTcpSocket;

// Sends the bytes of one answer over its connection a piece at a time, as a real server sends
// them, so that encrypting a large answer never holds the thread for long: the next piece is
// made only once the network has taken the last one, so that a client that stops reading stops
// the answer. It lives as a child of the socket.
class AnswerStream : public QObject {
public:
    // The most bytes one piece holds, chunk framing included.
    static constexpr qsizetype pieceBytes = 256 * 1024;

    struct Plan {
        // The status line and the header fields, blank line included.
        QByteArray head;
        QByteArray body;
        // Instead of `body`: this many bytes sent chunked, made while they are sent.
        std::optional<qint64> generatedChunkedBytes;
        // The connection is closed once this many bytes of head and body are out.
        std::optional<qint64> dropAfter;
        // The body goes out this many bytes at a time, one piece per interval.
        qsizetype trickleBytes = 0;
        std::chrono::milliseconds trickleInterval{0};
        // The connection stays open once the answer is out.
        bool keepOpen = false;
    };

    // `heldByGenerated` hears, after every piece of a generated body, how many bytes the socket
    // still holds unsent, encrypted or not.
    static void start(QTcpSocket *socket, Plan plan, std::function<void(qint64)> heldByGenerated);

private:
    AnswerStream(QTcpSocket *socket, Plan plan, std::function<void(qint64)> heldByGenerated);

    void sendMore();
    QByteArray nextPiece(qsizetype most);
    bool finished() const;
    // The bytes the socket holds that the network has not taken yet, encrypted or not.
    qint64 held() const;

    QTcpSocket *m_socket;
    Plan m_plan;
    std::function<void(qint64)> m_heldByGenerated;
    qint64 m_sent = 0;
    bool m_headSent = false;
    qint64 m_bodyOffset = 0;
    bool m_lastChunkSent = false;
    bool m_done = false;
};
