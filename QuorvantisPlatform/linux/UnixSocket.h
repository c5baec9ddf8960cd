// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisFoundation/Scheduler.h>

#include <QByteArray>
#include <QString>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/types.h>

#include <chrono>
#include <optional>

// Unix-domain stream sockets of the local control interface, with peer credentials.
namespace unixSocket {

// The longest path accepted, NUL included: the portable limit, below Linux's 108 bytes.
inline constexpr std::size_t maxPathBytes = 104;

// The address of `path`, or nothing when the path with its NUL exceeds maxPathBytes.
std::optional<sockaddr_un> address(const QByteArray &path);

// A new close-on-exec stream socket; invalid when socket(2) fails.
FileDescriptor create(bool nonBlocking);

// Connects a non-blocking probe to `address` and returns errno of the attempt (0 when it
// connected). A live listener answers at once, also when its backlog is full (EAGAIN).
int probe(const sockaddr_un &address);

bool bind(const FileDescriptor &socket, const sockaddr_un &address);
bool connect(const FileDescriptor &socket, const sockaddr_un &address);

// Accepts one pending connection, close-on-exec; invalid when none is pending.
FileDescriptor acceptPending(const FileDescriptor &listener);

// The effective user id of the peer as it connected (SO_PEERCRED); nothing when unreadable.
std::optional<uid_t> peerUserId(const FileDescriptor &socket);

// Makes a client socket blocking with receive and send time-outs of `timeout`.
bool configureBlocking(const FileDescriptor &socket, std::chrono::milliseconds timeout);

// One recv(2) of at most `capacity` bytes, retried on EINTR; nothing on an error (a time-out
// included), an empty array when the peer closed.
std::optional<QByteArray> receiveSome(const FileDescriptor &socket, qsizetype capacity);

// Sends `data` with MSG_NOSIGNAL while time remains; false when it stopped early.
bool sendAll(const FileDescriptor &socket, QByteArrayView data, const Deadline &deadline);

// Makes `folder` when it is missing (0700) and tells whether it is a folder nobody else can
// enter: not a link, owned by the effective user, no access for group or others. An existing
// folder is never changed. Throws FileError when a missing folder cannot be made.
bool preparePrivateFolder(const QString &folder);

// What stood at a socket path that reclaimStale looked at.
enum class StalePath {
    free, // nothing is there, or a stale socket of ours was removed
    unrelated, // a file that is not our socket
    live, // a listener answers on it
    changed, // the socket was replaced while it was looked at
    inspectFailed,
    removeFailed,
    outOfDescriptors, // no descriptor was left to probe it
};

// Frees `path` of a stale socket of ours before listening there: one no listener answers
// (ECONNREFUSED to a non-blocking probe), removed only once a second lstat shows the same file.
StalePath reclaimStale(const QByteArray &path);

// The socket file a listener made, told apart from one put in its place later.
struct SocketFile {
    dev_t device;
    ino_t inode;
};

// Where bindPrivately stopped.
enum class BindStage { bind, inspect, secure };

// Binds `socket` to `path`, gives the file to its owner alone (0600) and listens. On failure
// `failedAt` says where, and a file already made is removed.
struct BoundSocket {
    std::optional<SocketFile> file;
    BindStage failedAt = BindStage::bind;
};
BoundSocket bindPrivately(const FileDescriptor &socket, const QByteArray &path, int backlog);

// Removes the socket file at `path` when it is still `file`.
void removeIfSame(const QByteArray &path, const SocketFile &file);

// removeIfSame() on a thread of its own, waited for at most `limit`: a folder that stopped
// answering (a network home whose server went away) holds that thread, never the caller, and
// leaves the file to the next listener's reclaimStale().
void removeIfSameWithin(const QByteArray &path, const SocketFile &file, std::chrono::milliseconds limit);

}
