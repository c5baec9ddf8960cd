// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpenedUrlListener.h"

#include "OpenedUrlMessage.h"

#include <QuorvantisFoundation/FileError.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int kBacklog = 16;
// How long stop() waits for the socket file's removal: the folder may not answer, and a later
// listener reclaims a stale socket.
constexpr std::chrono::milliseconds kSocketRemovalLimit{500};
}

// One accepted peer: what it sent so far, and the deadline of its whole message.
struct OpenedUrlListener::Connection {
    FileDescriptor socket;
    QSocketNotifier *notifier = nullptr;
    QByteArray received;
    // Set once on accepting and not renewed by arriving data, so a peer sending byte by byte gains
    // no time.
    ScheduledTimer deadline;

    // This body runs before the members are destroyed, so the notifier stops watching before the
    // socket goes.
    ~Connection()
    {
        // The notifier may be the one whose signal is running.
        notifier->setEnabled(false);
        // readFrom() can erase the connection from within this notifier's own signal, where
        // deleting the sender at once would be a use after free.
        notifier->deleteLater();
    }
};

OpenedUrlListener::OpenedUrlListener(Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
{
}

OpenedUrlListener::~OpenedUrlListener()
{
    stop();
}

// Checks the folder, then the path length, then any socket left there, and binds last. The members
// change after all of that succeeded, so a failed call leaves the listener as it was and can be
// repeated.
bool OpenedUrlListener::listen(const QString &folder, Receiver receiver)
{
    // A second call keeps the first folder and receiver; the new ones are ignored.
    if (isListening())
        return true;
    try {
        if (!unixSocket::preparePrivateFolder(folder)) {
            qWarning("Opened URLs: the folder %s is not a private folder of this user", qPrintable(folder));
            return false;
        }
    } catch (const FileError &error) {
        qWarning("Opened URLs: %s", error.what());
        return false;
    }
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QLatin1String(openedUrlMessage::kSocketName)));
    if (!unixSocket::address(path)) {
        qWarning("Opened URLs: the socket path %s is too long", path.constData());
        return false;
    }
    // Binding fails while a file exists at the path, so a stale one has to go first.
    if (unixSocket::reclaimStale(path) != unixSocket::StalePath::free) {
        qWarning("Opened URLs: %s is in use or cannot be replaced", path.constData());
        return false;
    }
    FileDescriptor socket = unixSocket::create(true);
    // An invalid socket gives an empty result, so both failures end in the one branch below.
    const unixSocket::BoundSocket bound = socket.isValid() ? unixSocket::bindPrivately(socket, path, kBacklog)
                                                            : unixSocket::BoundSocket {};
    if (!bound.file) {
        qWarning("Opened URLs: cannot listen on %s: %s", path.constData(), std::strerror(errno));
        return false;
    }
    m_receiver = std::move(receiver);
    m_socketPath = path;
    m_socketFile = bound.file;
    m_socket = std::move(socket);
    // Set last: a notifier that is not null is what isListening() goes by.
    m_notifier = new QSocketNotifier(m_socket.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &OpenedUrlListener::acceptPending);
    return true;
}

void OpenedUrlListener::stop()
{
    m_connections.clear();
    // The notifier goes before its descriptor is closed, since it must not watch a number the
    // system may hand out again.
    delete std::exchange(m_notifier, nullptr);
    m_socket.close();
    // Emptying the optional makes a repeated stop(), such as the destructor's, skip the removal.
    if (m_socketFile)
        unixSocket::removeIfSameWithin(m_socketPath, *std::exchange(m_socketFile, std::nullopt), kSocketRemovalLimit);
}

void OpenedUrlListener::acceptPending()
{
    // One signal can stand for several waiting peers, so this accepts until none is left.
    for (;;) {
        FileDescriptor peer = unixSocket::acceptPending(m_socket);
        if (!peer.isValid())
            return;
        // Another user's connection closes here, before a byte is read.
        const std::optional<uid_t> user = unixSocket::peerUserId(peer);
        // A peer that cannot be made non-blocking is dropped too, as reading from it could hold up
        // the main thread.
        if (!user || *user != ::geteuid() || ::fcntl(peer.get(), F_SETFL, O_NONBLOCK) != 0)
            continue;
        // The callbacks carry this number instead of a pointer, so a late one finds no entry
        // rather than a destroyed connection.
        const quint64 id = m_nextConnection++;
        auto connection = std::make_unique<Connection>();
        connection->notifier = new QSocketNotifier(peer.get(), QSocketNotifier::Read, this);
        connection->socket = std::move(peer);
        connect(connection->notifier, &QSocketNotifier::activated, this, [this, id] { readFrom(id); });
        connection->deadline = m_scheduler.schedule(openedUrlMessage::kTimeLimit, [this, id] { m_connections.erase(id); });
        m_connections.emplace(id, std::move(connection));
    }
}

void OpenedUrlListener::readFrom(quint64 id)
{
    const auto found = m_connections.find(id);
    if (found == m_connections.end())
        return;
    Connection &connection = *found->second;
    // Up to one byte past the limit, so a message that is too large shows as such.
    const qsizetype room = openedUrlMessage::kMaxBytes + 1 - connection.received.size();
    // With 65,000 bytes received, room is 537; filling it gives 65,537, one past the limit, and
    // the connection is dropped below. Room never falls under 1, as a larger message is erased at
    // once.
    const std::optional<QByteArray> data = unixSocket::receiveSome(connection.socket, room);
    // EAGAIN means nothing to read after all, so the connection stays; other errors end it.
    if (!data) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            m_connections.erase(found);
        return;
    }
    // End of data: the peer shut down its sending side, so the message is whole.
    if (data->isEmpty()) {
        finish(id, connection.received);
        return;
    }
    connection.received += *data;
    if (connection.received.size() > openedUrlMessage::kMaxBytes)
        m_connections.erase(found);
}

void OpenedUrlListener::finish(quint64 id, const QByteArray &message)
{
    const std::optional<QStringList> urls = openedUrlMessage::decode(message);
    if (urls) {
        // Posted rather than called, so that a receiver which stops or deletes the listener cannot
        // pull the connection away from the code below. The QPointer is null by then if the
        // listener is gone.
        m_scheduler.post([listener = QPointer<OpenedUrlListener>(this), urls = *urls] {
            if (listener && listener->m_receiver)
                listener->m_receiver(urls);
        });
        // A peer that left already is no reason to stop: MSG_NOSIGNAL keeps the process alive.
        const char acknowledgement = openedUrlMessage::kAcknowledgement;
        ::send(m_connections.at(id)->socket.get(), &acknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // Comes last because `message` refers to this connection's own buffer, which is destroyed
    // here.
    m_connections.erase(id);
}
