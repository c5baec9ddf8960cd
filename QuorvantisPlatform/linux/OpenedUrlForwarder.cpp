// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpenedUrlForwarder.h"

#include "UnixSocket.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace {
// The outcome of a connection that failed with `error`: a time-out means a listener is there but
// silent.
OpenedUrlHandOver failedWith(int error)
{
    // A blocking socket whose time-out runs out reports EAGAIN, which Linux also names
    // EWOULDBLOCK.
    return error == EAGAIN || error == EWOULDBLOCK ? OpenedUrlHandOver::unanswered : OpenedUrlHandOver::nobodyListens;
}
}

OpenedUrlHandOver forwardOpenedUrls(const QString &folder, const QStringList &urls, std::chrono::milliseconds timeLimit)
{
    const std::optional<sockaddr_un> address
        = unixSocket::address(QFile::encodeName(QDir(folder).filePath(QLatin1String(openedUrlMessage::kSocketName))));
    if (!address)
        return OpenedUrlHandOver::nobodyListens;
    // The deadline bounds the sending as a whole, whereas the socket's own time-out applies to a
    // single blocking call.
    const FileDescriptor socket = unixSocket::create(false);
    const Deadline deadline = Deadline(systemClock(), systemClock().now() + timeLimit);
    if (!socket.isValid() || !unixSocket::configureBlocking(socket, timeLimit))
        return OpenedUrlHandOver::nobodyListens;
    // A listener whose backlog is full keeps a blocking connect waiting.
    if (!unixSocket::connect(socket, *address))
        return failedWith(errno);
    if (!unixSocket::sendAll(socket, openedUrlMessage::encode(urls), deadline)) {
        // Saved first, because asking the clock may overwrite errno.
        const int error = errno;
        // Once the deadline has passed, the failure counts as a time-out whatever the socket
        // reported.
        return failedWith(deadline.hasExpired() ? EAGAIN : error);
    }
    // Ends the message: the listener decodes it on end of data, and without this would wait until
    // its own time limit drops the connection.
    if (::shutdown(socket.get(), SHUT_WR) != 0)
        return OpenedUrlHandOver::nobodyListens;
    // An empty answer means the listener closed without acknowledging, and compares unequal below.
    const std::optional<QByteArray> answer = unixSocket::receiveSome(socket, 1);
    if (!answer)
        return failedWith(errno);
    return *answer == QByteArray(1, openedUrlMessage::kAcknowledgement) ? OpenedUrlHandOver::acknowledged
                                                                        : OpenedUrlHandOver::nobodyListens;
}
