// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisControlIntegration/protocol/ControlRequest.h>
#include <QuorvantisControlIntegration/protocol/ControlResponse.h>
#include <QuorvantisControlIntegration/router/ControlRequestHandler.h>

#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisPlatform/linux/UnixSocket.h>

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

class ProductSession;

// Lets a command-line client of the same user drive the application: "control.sock" in the
// "control" folder of the state folder, one request line and one response line per connection.
// Lives on the main thread; blocking reads and writes run on a pool of their own. While the
// process is out of file descriptors, connections wait in the socket's queue and accepting pauses
// for acceptRetryDelay on `scheduler` at a time.
class LocalControlServer : public QObject {
public:
    // Serves `session` through a ControlRouter over it; a preview session is never served. The
    // session and the scheduler must outlive the server. Touches nothing on disk.
    LocalControlServer(ProductSession &session, const QString &stateDirectory, Scheduler &scheduler,
        QObject *parent = nullptr);
    // The same with the requests handed to `router`.
    LocalControlServer(bool isPreview, const QString &stateDirectory, std::shared_ptr<ControlRequestHandler> router,
        Scheduler &scheduler, QObject *parent = nullptr);

    // Creates, secures and listens on the socket; does nothing while already listening. Throws
    // ControlFailure, or FileError when the control folder cannot be created.
    void start();
    // Stops listening and removes the socket file if it is still the one this server created,
    // waiting for that for at most socketRemovalLimit: a state folder that stopped answering
    // leaves the file to the next start, which reclaims a stale socket.
    void stop();

    QString socketPath() const { return m_socketPath; }
    bool isListening() const { return m_listener != nullptr; }
    int clientCount() const { return m_clientCount; }

    // At most this many exchanges at once, each from its accepted connection until its response is
    // ready; further connections are closed without a byte.
    static constexpr int maxClients = 16;
    // How long accepting pauses when the process has no file descriptor left for a connection.
    static constexpr std::chrono::milliseconds acceptRetryDelay { 100 };
    // How long stop() waits for the socket file's removal.
    static constexpr std::chrono::milliseconds socketRemovalLimit { 500 };

private:
    void createControlDirectory() const;
    void reclaimStaleSocket(const QByteArray &path) const;
    void listen(const QByteArray &path);
    void acceptAvailable(QUuid generation);
    // Out of descriptors: the connection stays queued, and the notifier, which fires for as long as
    // one is, is off until the retry.
    void pauseAccepting(QUuid generation);
    QCoro::Task<ControlResponse> route(ControlRequest request, QUuid generation);
    static QCoro::Task<> exchange(QPointer<LocalControlServer> server, FileDescriptor client, QUuid generation);

    QString m_controlDirectory;
    QString m_socketPath;
    bool m_isPreview;
    std::shared_ptr<ControlRequestHandler> m_router;
    FileDescriptor m_listening;
    std::unique_ptr<QSocketNotifier> m_listener;
    Scheduler &m_scheduler;
    ScheduledTimer m_acceptRetry;
    bool m_outOfDescriptors = false;   // since the last accepted connection; logged once
    std::optional<unixSocket::SocketFile> m_socketFile; // the file this server made
    QUuid m_generation = QUuid::createUuid();
    int m_clientCount = 0;
};
