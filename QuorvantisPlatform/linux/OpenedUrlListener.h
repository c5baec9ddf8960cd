// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisPlatform/linux/UnixSocket.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

// The running instance's end of opened-URL forwarding (the message is OpenedUrlMessage's): the
// desktop starts a second instance for a URL of ours, which hands it over here and exits. Lives on
// the main thread and never blocks it: sockets are non-blocking and read as data comes. Only a
// peer of the same user is read from; a message larger than allowed, or not complete within the
// time limit on the scheduler's clock, is dropped with nothing handed on and no acknowledgement.
// A received URL decides nothing by itself: whoever receives it checks it as any opened URL.
class OpenedUrlListener final : public QObject {
public:
    // The URLs of one message in order; none asks for a reopen.
    using Receiver = std::function<void(const QStringList &urls)>;

    explicit OpenedUrlListener(Scheduler &scheduler, QObject *parent = nullptr);
    ~OpenedUrlListener() override;

    // Listens on the socket in `folder`: a missing folder is made (0700); an existing one must be
    // ours with mode 0700 and no link; the socket is made 0600, replacing a stale one whose owner
    // is gone. The URLs of each message are handed to `receiver` together, on a later turn of the
    // main thread. False, with the reason logged, when it cannot listen, among others because another
    // instance listens there: the caller then forwards to it instead.
    bool listen(const QString &folder, Receiver receiver);
    // Stops listening, drops open connections and removes the socket if it is still ours.
    void stop();

    bool isListening() const { return m_notifier != nullptr; }

private:
    struct Connection;

    void acceptPending();
    void readFrom(quint64 id);
    void finish(quint64 id, const QByteArray &message);

    Scheduler &m_scheduler;
    Receiver m_receiver;
    QByteArray m_socketPath;
    FileDescriptor m_socket;
    std::optional<unixSocket::SocketFile> m_socketFile;
    QSocketNotifier *m_notifier = nullptr;
    quint64 m_nextConnection = 1;
    std::map<quint64, std::unique_ptr<Connection>> m_connections;
};
