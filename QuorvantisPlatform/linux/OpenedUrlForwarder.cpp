// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpenedUrlForwarder.h"

#include "OpenedUrlMessage.h"
#include "UnixSocket.h"

#include <QDir>
#include <QFile>

bool forwardOpenedUrls(const QString &folder, const QStringList &urls)
{
    const std::optional<sockaddr_un> address
        = unixSocket::address(QFile::encodeName(QDir(folder).filePath(QLatin1String(openedUrlMessage::kSocketName))));
    if (!address)
        return false;
    const FileDescriptor socket = unixSocket::create(false);
    const Deadline deadline = Deadline(systemClock(), systemClock().now() + openedUrlMessage::kTimeLimit);
    if (!socket.isValid() || !unixSocket::configureBlocking(socket, openedUrlMessage::kTimeLimit)
        || !unixSocket::connect(socket, *address))
        return false;
    if (!unixSocket::sendAll(socket, openedUrlMessage::encode(urls), deadline) || ::shutdown(socket.get(), SHUT_WR) != 0)
        return false;
    const std::optional<QByteArray> answer = unixSocket::receiveSome(socket, 1);
    return answer && *answer == QByteArray(1, openedUrlMessage::kAcknowledgement);
}
