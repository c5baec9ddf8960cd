// SPDX-License-Identifier: GPL-3.0-or-later
#include "UnixSocket.h"

#include <QuorvantisFoundation/SecureFiles.h>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>

namespace unixSocket {

// Creates, guards and uses Unix-domain stream sockets. A listener frees its path with
// reclaimStale(), then bindPrivately() makes the socket file and returns its device and inode,
// which removeIfSame() compares later so that a file put there since is left alone. Binding and
// probing a path both go through address(), which refuses one that is too long. Failures of the
// system calls come back as empty values, false, an errno or an enum.
std::optional<sockaddr_un> address(const QByteArray &path)
{
    sockaddr_un result {};
    // The longest path that passes has 103 bytes: 103 + 1 = 104. The zeroed structure supplies the
    // NUL that memcpy leaves out.
    if (std::size_t(path.size()) + 1 > maxPathBytes)
        return std::nullopt;
    result.sun_family = AF_UNIX;
    std::memcpy(result.sun_path, path.constData(), std::size_t(path.size()));
    return result;
}

FileDescriptor create(bool nonBlocking)
{
    return FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0));
}

int probe(const sockaddr_un &address)
{
    const FileDescriptor socket = create(true);
    if (!socket.isValid())
        return errno;
    // errno is read before the descriptor's destructor runs, which could overwrite it.
    return connect(socket, address) ? 0 : errno;
}

bool bind(const FileDescriptor &socket, const sockaddr_un &address)
{
    return ::bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
}

bool connect(const FileDescriptor &socket, const sockaddr_un &address)
{
    int result;
    do
        result = ::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

FileDescriptor acceptPending(const FileDescriptor &listener)
{
    int client;
    // Linux does not pass the listener's O_NONBLOCK on to the accepted socket, so the client
    // starts out blocking.
    do
        client = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    while (client < 0 && errno == EINTR);
    return FileDescriptor(client);
}

std::optional<uid_t> peerUserId(const FileDescriptor &socket)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials))
        return std::nullopt;
    return credentials.uid;
}

bool configureBlocking(const FileDescriptor &socket, std::chrono::milliseconds timeout)
{
    // 1500 ms becomes 1 s and 500000 µs. A zero interval means no time-out at all to the kernel.
    const timeval interval { .tv_sec = timeout.count() / 1000, .tv_usec = (timeout.count() % 1000) * 1000 };
    return ::fcntl(socket.get(), F_SETFL, 0) == 0
        && ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &interval, sizeof(interval)) == 0
        && ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &interval, sizeof(interval)) == 0;
}

std::optional<QByteArray> receiveSome(const FileDescriptor &socket, qsizetype capacity)
{
    QByteArray buffer(capacity, Qt::Uninitialized);
    ssize_t received;
    do
        received = ::recv(socket.get(), buffer.data(), std::size_t(capacity), 0);
    while (received < 0 && errno == EINTR);
    if (received < 0)
        return std::nullopt;
    buffer.truncate(received);
    return buffer;
}

bool sendAll(const FileDescriptor &socket, QByteArrayView data, const Deadline &deadline)
{
    // The deadline is checked between sends only; a send that blocks is ended by the socket's own
    // send time-out and then counts as a failure.
    while (!data.isEmpty() && !deadline.hasExpired()) {
        const ssize_t sent = ::send(socket.get(), data.data(), std::size_t(data.size()), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data = data.sliced(sent);
    }
    // Data that went out completely is a success even if the deadline passed meanwhile, and so is
    // empty data.
    return data.isEmpty();
}

bool preparePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 && errno == ENOENT)
        ensurePrivateDirectory(folder);
    // Checked anew even after making the folder. Mode 0750 is refused, for instance, since 0750 &
    // 077 is 050.
    return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()
        && (status.st_mode & 077) == 0;
}

StalePath reclaimStale(const QByteArray &path)
{
    struct stat first {};
    if (::lstat(path.constData(), &first) != 0)
        return errno == ENOENT ? StalePath::free : StalePath::inspectFailed;
    if (!S_ISSOCK(first.st_mode) || first.st_uid != ::geteuid())
        return StalePath::unrelated;
    const std::optional<sockaddr_un> socketAddress = address(path);
    if (!socketAddress)
        return StalePath::unrelated;
    const int outcome = probe(*socketAddress);
    if (outcome == EMFILE || outcome == ENFILE)
        return StalePath::outOfDescriptors;
    // Only a refusal shows that nobody listens. Every other outcome, even ENOENT, counts as live,
    // so the file is kept.
    if (outcome != ECONNREFUSED)
        return StalePath::live;
    struct stat second {};
    if (::lstat(path.constData(), &second) != 0 || second.st_dev != first.st_dev || second.st_ino != first.st_ino)
        return StalePath::changed;
    return ::unlink(path.constData()) == 0 ? StalePath::free : StalePath::removeFailed;
}

BoundSocket bindPrivately(const FileDescriptor &socket, const QByteArray &path, int backlog)
{
    const std::optional<sockaddr_un> socketAddress = address(path);
    if (!socketAddress || !bind(socket, *socketAddress))
        return { std::nullopt, BindStage::bind };
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0)
        return { std::nullopt, BindStage::inspect };
    const SocketFile file { status.st_dev, status.st_ino };
    // Until listen() connections are refused, so the mode is narrowed before anyone can connect.
    if (::chmod(path.constData(), 0600) != 0 || ::listen(socket.get(), backlog) != 0) {
        removeIfSame(path, file);
        return { std::nullopt, BindStage::secure };
    }
    return { file, BindStage::bind };
}

void removeIfSame(const QByteArray &path, const SocketFile &file)
{
    struct stat status {};
    if (::lstat(path.constData(), &status) == 0 && status.st_dev == file.device && status.st_ino == file.inode)
        ::unlink(path.constData());
}

void removeIfSameWithin(const QByteArray &path, const SocketFile &file, std::chrono::milliseconds limit)
{
    // Detached: a thread held by a folder that stopped answering must not hold the exit.
    auto removed = std::make_shared<std::promise<void>>();
    const std::future<void> done = removed->get_future();
    // Everything is captured by value, because the thread may outlive this call and its arguments.
    std::thread([path, file, removed] {
        removeIfSame(path, file);
        removed->set_value();
    }).detach();
    // A future taken from a promise does not block in its destructor, unlike one from std::async,
    // so the caller leaves once `limit` is over.
    done.wait_for(limit);
}

}
