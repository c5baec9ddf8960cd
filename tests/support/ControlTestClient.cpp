// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlTestClient.h"

#include <QuorvantisPlatform/linux/UnixSocket.h>

#include <QDeadlineTimer>
#include <QFile>
#include <thread>
#include <QtConcurrent>

#include <poll.h>

namespace controlTestClient {

namespace {

// Enough threads for every client a test holds open at once, apart from the global pool.
QThreadPool &clientThreads()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(64);
    return pool;
}

// Reads until the peer closes, `timeout` passes or, with `untilLineFeed`, a line feed has come.
QByteArray receive(const FileDescriptor &socket, std::chrono::milliseconds timeout, bool untilLineFeed)
{
    const QDeadlineTimer deadline(timeout);
    QByteArray received;
    // The line feed is looked for in everything received so far, so bytes that followed it in the
    // same chunk are returned too.
    while (!deadline.hasExpired() && !(untilLineFeed && received.contains('\n'))) {
        pollfd readable { .fd = socket.get(), .events = POLLIN, .revents = 0 };
        // Each wait gets only the time that is left, so a peer sending byte by byte cannot stretch
        // the total. A timeout or a poll error ends the read with what has come.
        if (::poll(&readable, 1, int(deadline.remainingTime())) <= 0)
            break;
        const std::optional<QByteArray> chunk = unixSocket::receiveSome(socket, 65536);
        if (!chunk || chunk->isEmpty())
            break;
        received += *chunk;
    }
    return received;
}

}

FileDescriptor connectTo(const QString &socketPath)
{
    FileDescriptor socket = unixSocket::create(false);
    const std::optional<sockaddr_un> address = unixSocket::address(QFile::encodeName(socketPath));
    if (!address || !unixSocket::connect(socket, *address))
        return {};
    return socket;
}

QByteArray readToEnd(const FileDescriptor &socket, std::chrono::milliseconds timeout)
{
    return receive(socket, timeout, false);
}

QByteArray readLine(const FileDescriptor &socket, std::chrono::milliseconds timeout)
{
    return receive(socket, timeout, true);
}

QFuture<QByteArray> exchange(const QString &socketPath, QList<QByteArray> pieces, std::chrono::milliseconds pause,
                             std::chrono::milliseconds readTimeout)
{
    // Everything is captured by value, because the caller's arguments may be gone when the thread
    // runs.
    return QtConcurrent::run(&clientThreads(), [socketPath, pieces, pause, readTimeout] {
        const FileDescriptor socket = connectTo(socketPath);
        // The marker tells a failed connection from a server that closed without answering, which
        // gives an empty array.
        if (!socket.isValid())
            return QByteArray("<no connection>");
        for (const QByteArray &piece : pieces) {
            // The pause comes before the first piece too: three pieces with 100 ms take at least
            // 300 ms.
            std::this_thread::sleep_for(pause);
            // Each piece has five seconds of its own. A failed send still goes on to the read, so
            // an answer already sent is returned.
            if (!unixSocket::sendAll(socket, piece, Deadline(systemClock(), systemClock().now() + std::chrono::seconds(5))))
                break;
        }
        return readToEnd(socket, readTimeout);
    });
}

QFuture<QByteArray> readLater(const FileDescriptor &socket)
{
    return QtConcurrent::run(&clientThreads(), [&socket] { return readToEnd(socket); });
}

}
