// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalControlServer.h"

#include "ControlFraming.h"

#include <QuorvantisControlIntegration/router/ControlRouter.h>

#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisPlatform/linux/UnixSocket.h>
#include <QuorvantisProduct/session/ProductSession.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace {

constexpr int listenBacklog = 16;

// Every blocking read and write of a client socket, apart from the shared pools, so that slow
// clients never hold up other blocking work.
BlockingPool &socketIOPool()
{
    // Made on first use and shared by all servers in the process, with one thread per permitted
    // exchange. An exchange leaves the client count before its response is written, so a new
    // client's read may have to wait for a thread that is still writing.
    static BlockingPool pool(QStringLiteral("quorvantis.control.socket-io"), LocalControlServer::maxClients);
    return pool;
}

ControlFailure socketFailed(const char *message)
{
    return ControlFailure(ControlCode::socketFailed, QString::fromUtf8(message));
}

ControlFailure unavailable(const char *message)
{
    return ControlFailure(ControlCode::unavailable, QString::fromUtf8(message));
}

}

LocalControlServer::LocalControlServer(ProductSession &session, const QString &stateDirectory, Scheduler &scheduler,
    QObject *parent)
    : LocalControlServer(session.isPreview(), stateDirectory, std::make_shared<ControlRouter>(session), scheduler, parent)
{
}

LocalControlServer::LocalControlServer(bool isPreview, const QString &stateDirectory,
    std::shared_ptr<ControlRequestHandler> router, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_controlDirectory(QDir(stateDirectory).filePath(QStringLiteral("control")))
    , m_socketPath(QDir(m_controlDirectory).filePath(QStringLiteral("control.sock")))
    , m_isPreview(isPreview)
    , m_router(std::move(router))
    , m_scheduler(scheduler)
{
}

void LocalControlServer::start()
{
    if (m_listener)
        return;
    if (m_isPreview)
        throw ControlFailure(ControlCode::previewDisabled, QStringLiteral("Preview sessions do not expose recording control."));
    // The folder is made private before anything looks at or binds the socket path inside it. Each
    // step throws on failure, so listen() runs only after all the others have succeeded.
    createControlDirectory();

    const QByteArray path = QFile::encodeName(m_socketPath);
    // Checked before the path is reclaimed or bound, so a path that does not fit a socket address
    // fails with its own code.
    if (!unixSocket::address(path))
        throw ControlFailure(ControlCode::pathTooLong, QStringLiteral("The candidate control socket path exceeds the length limit."));
    // Binding a Unix socket fails when its path already exists, so a socket left by an earlier run
    // has to go first.
    reclaimStaleSocket(path);
    listen(path);
}

void LocalControlServer::createControlDirectory() const
{
    if (!unixSocket::preparePrivateFolder(m_controlDirectory))
        throw ControlFailure(ControlCode::unsafeDirectory,
            QStringLiteral("The candidate control directory must be owned by you with mode 0700."));
}

void LocalControlServer::reclaimStaleSocket(const QByteArray &path) const
{
    // Only `free` lets start() go on to listen(); the other results each throw, and the path is
    // then not bound.
    switch (unixSocket::reclaimStale(path)) {
    case unixSocket::StalePath::free:
        return;
    case unixSocket::StalePath::unrelated:
        throw ControlFailure(ControlCode::unsafeSocket, QStringLiteral("An unrelated file occupies the candidate socket path."));
    case unixSocket::StalePath::live:
        throw ControlFailure(ControlCode::alreadyRunning, QStringLiteral("Another candidate app owns this control socket."));
    case unixSocket::StalePath::changed:
        throw ControlFailure(ControlCode::socketChanged, QStringLiteral("The candidate socket changed during startup. Try again."));
    case unixSocket::StalePath::inspectFailed:
        throw socketFailed("Could not inspect the candidate socket path.");
    case unixSocket::StalePath::removeFailed:
        throw socketFailed("Could not remove the stale candidate socket.");
    case unixSocket::StalePath::outOfDescriptors:
        throw socketFailed("Could not create the candidate control socket.");
    }
}

void LocalControlServer::listen(const QByteArray &path)
{
    // Held in a local until binding has succeeded: a throw below closes it and leaves the members
    // as they were, so isListening() stays false and start() can be called again.
    FileDescriptor listening = unixSocket::create(true);
    if (!listening.isValid())
        throw socketFailed("Could not create the candidate control socket.");
    const unixSocket::BoundSocket bound = unixSocket::bindPrivately(listening, path, listenBacklog);
    if (!bound.file) {
        switch (bound.failedAt) {
        case unixSocket::BindStage::bind:
            throw socketFailed("Could not bind the candidate control socket.");
        case unixSocket::BindStage::inspect:
            throw socketFailed("Could not inspect the new candidate socket.");
        case unixSocket::BindStage::secure:
            throw socketFailed("Could not secure or listen on the candidate control socket.");
        }
    }
    // Remembered so that stop() can tell this server's socket file from one that has since taken
    // its path.
    m_socketFile = bound.file;

    // Marks this period of listening. The notifier's callback, the retry and each exchange carry a
    // copy, and a copy that no longer equals m_generation belongs to a period that has ended, even
    // if the server listens again.
    m_generation = QUuid::createUuid();
    m_listening = std::move(listening);
    // Takes the descriptor from the member, because `listening` has been moved from by now.
    m_listener = std::make_unique<QSocketNotifier>(m_listening.get(), QSocketNotifier::Read);
    connect(m_listener.get(), &QSocketNotifier::activated, this,
        [this, generation = m_generation] { acceptAvailable(generation); });
}

void LocalControlServer::stop()
{
    // Exchanges under way are not cancelled. The new generation makes route() answer them as
    // unavailable, even when start() is called again before they finish.
    m_generation = QUuid::createUuid();
    m_acceptRetry.cancel();
    // The notifier goes before its descriptor is closed; otherwise it would watch a number that
    // the system may give to another file.
    m_listener.reset();
    m_listening.close();
    // The exchange empties m_socketFile, so a second stop() attempts no removal.
    if (m_socketFile)
        unixSocket::removeIfSameWithin(QFile::encodeName(m_socketPath), *std::exchange(m_socketFile, std::nullopt),
                                       socketRemovalLimit);
}

void LocalControlServer::acceptAvailable(QUuid generation)
{
    if (!m_listener || generation != m_generation)
        return;
    // One activation may stand for several waiting connections, so the loop accepts until no valid
    // descriptor comes back.
    for (;;) {
        FileDescriptor client = unixSocket::acceptPending(m_listening);
        if (!client.isValid()) {
            // errno still belongs to the failed accept here; a call placed in between could
            // overwrite it. Other errors end this round, and the notifier stays on for the next
            // activation.
            if (errno == EMFILE || errno == ENFILE)
                pauseAccepting(generation);
            return;
        }
        // A descriptor was available again, so the next shortage is logged anew.
        m_outOfDescriptors = false;
        // A refused connection is closed without a byte when `client` goes out of scope.
        if (m_clientCount >= maxClients)
            continue;
        // Only a peer with this process's effective user id is served. A peer whose id cannot be
        // read is turned away as well.
        const std::optional<uid_t> peer = unixSocket::peerUserId(client);
        if (!peer || *peer != ::geteuid() || !unixSocket::configureBlocking(client, controlFraming::ioTimeout))
            continue;
        // Counted before exchange() starts, since exchange() takes it off again. With 15 under way
        // this connection makes 16, and the next one is closed until one of them leaves the count.
        ++m_clientCount;
        // Runs at once up to handing the read to a socket thread, and then on its own.
        SharedTask<void>(exchange(QPointer(this), std::move(client), generation));
    }
}

void LocalControlServer::pauseAccepting(QUuid generation)
{
    if (!m_outOfDescriptors)
        qWarning("Control socket: no file descriptor left for a connection; accepting pauses until one is free");
    m_outOfDescriptors = true;
    m_listener->setEnabled(false);
    // The retry accepts directly. If descriptors are still short, acceptAvailable() comes back
    // here and pauses for another 100 ms, this time without a log line. A retry from an earlier
    // period does nothing.
    m_acceptRetry = m_scheduler.schedule(acceptRetryDelay, [this, generation] {
        if (!m_listener || generation != m_generation)
            return;
        m_listener->setEnabled(true);
        acceptAvailable(generation);
    });
}

// Carries one connection from reading through routing to writing. It is static and holds the
// server by QPointer because it may outlast the server, so `server` is tested again after each
// wait before it is used.
QCoro::Task<> LocalControlServer::exchange(QPointer<LocalControlServer> server, FileDescriptor client, QUuid generation)
{
    // The socket thread reads through this pointer into the coroutine's frame. `client` must
    // therefore not be moved until the read has been awaited.
    const FileDescriptor *socket = &client;
    const SharedTask<controlFraming::Reading> reading(
        socketIOPool().run([socket] { return controlFraming::readRequestBlocking(*socket); }));
    const controlFraming::Reading outcome = co_await reading;

    ControlResponse response;
    if (const ControlFailure *failure = std::get_if<ControlFailure>(&outcome)) {
        // No request was decoded, so there is no id to return and the response carries an empty
        // one.
        response = ControlResponse::failure(QString(), *failure);
    } else if (const ControlRequest &request = std::get<ControlRequest>(outcome); !server) {
        response = ControlResponse::failure(request.id, unavailable("The candidate app is stopping."));
    } else {
        QCoro::Task<ControlResponse> routed = server->route(request, generation);
        response = co_await routed;
    }

    // The exchange leaves the count before its response goes out: a client that has read the
    // response may connect again at once, while this side is still sending or closing.
    if (server)
        --server->m_clientCount;
    // The connection closes the moment its response is out, without waiting for the main thread.
    const auto connection = std::make_shared<FileDescriptor>(std::move(client));
    // The write owns the connection and a copy of the response, so it needs neither the server nor
    // this frame.
    const SharedTask<void> written(socketIOPool().run([connection, response] {
        controlFraming::writeResponseBlocking(response, *connection);
        connection->close();
    }));
    co_await written;
}

QCoro::Task<ControlResponse> LocalControlServer::route(ControlRequest request, QUuid generation)
{
    // A request that was read before stop() but arrives here after it is refused without reaching
    // the handler.
    if (!m_listener || generation != m_generation)
        co_return ControlResponse::failure(request.id, unavailable("The candidate app is stopping."));
    const QPointer<LocalControlServer> self(this);
    // This copy keeps the handler alive through the await, even if the server and its m_router are
    // destroyed meanwhile.
    const std::shared_ptr<ControlRequestHandler> router = m_router;
    QCoro::Task<ControlResponse> handled = router->handleAwaitingCompletion(request);
    ControlResponse response = co_await handled;
    // `self` is tested first, because the members are gone once the server is destroyed. The
    // operation may have run by now; the answer says only that its completion was not observed.
    if (!self || !m_listener || generation != m_generation)
        co_return ControlResponse::failure(request.id, unavailable("The candidate app stopped before completion was observed."));
    co_return response;
}
