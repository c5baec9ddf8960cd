// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedStream.h"

#include "HostedBroker.h"
#include "HostedStreamSession.h"

#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>

HostedStream::HostedStream(const HostedBroker &broker)
    : m_broker(broker)
    , m_server(QStringLiteral("hosted double"), QWebSocketServer::NonSecureMode)
{
    QObject::connect(&m_server, &QWebSocketServer::newConnection, &m_server, [this] { connected(); });
}

// Defaulted here, where HostedStreamSession is complete, as m_sessions must delete its elements.
// Declared last, m_sessions is destroyed first, before the records its sessions refer to.
HostedStream::~HostedStream() = default;

void HostedStream::serveOn(HttpStandIn &server, const QByteArray &path)
{
    const QString elsewhere = server.url(QStringLiteral("/signin"));
    server.upgrade(path, [this, elsewhere](QTcpSocket *socket, const HttpStandIn::Request &request) {
        return judge(socket, request, elsewhere);
    });
}

qsizetype HostedStream::openSessions() const
{
    return std::count_if(m_records.cbegin(), m_records.cend(), [](const HostedStreamRecord &record) { return !record.closed; });
}

std::optional<HttpAnswer> HostedStream::judge(QTcpSocket *socket, const HttpStandIn::Request &request, const QString &elsewhere)
{
    HostedStreamScript next = m_queued.isEmpty() ? script : m_queued.takeFirst();
    const QByteArray authorization = request.headers.value("authorization");
    const bool authorized = authorization.startsWith("Bearer ")
                            && m_broker.access(authorization.mid(7)) == HostedBroker::Access::valid;
    std::optional<HttpAnswer> refusal;
    // The scripted redirect and refusal come before the token check: a bad token still gets the
    // 302 or refusalStatus, and 401 under Upgrade::accept.
    if (next.upgrade == HostedStreamScript::Upgrade::redirect)
        refusal = HttpAnswer{302, {{"Location", elsewhere.toUtf8()}}, {}};
    else if (next.upgrade == HostedStreamScript::Upgrade::refused)
        refusal = HttpAnswer::json(next.refusalStatus, R"({"error":"STREAM_REFUSED"})");
    else if (!authorized || next.upgrade == HostedStreamScript::Upgrade::unauthorized)
        refusal = HttpAnswer::json(401, R"({"error":"invalid_token"})");
    m_upgrades.append({request, refusal ? refusal->status : 101});
    if (refusal)
        return refusal;
    m_records.push_back({});
    m_records.back().upgrade = request;
    // Entered before the server gets the socket, so that connected() finds it. The script is moved
    // from here, after its last use above.
    m_handshakes.insert(socket->peerPort(), {m_records.size() - 1, std::move(next)});
    m_server.handleConnection(socket);
    return std::nullopt;
}

void HostedStream::connected()
{
    while (QWebSocket *connection = m_server.nextPendingConnection()) {
        std::unique_ptr<QWebSocket> socket(connection);
        const auto handshake = m_handshakes.constFind(socket->peerPort());
        if (handshake == m_handshakes.cend())
            continue;
        HostedStreamRecord &record = m_records[handshake->record];
        m_sessions.push_back(std::make_unique<HostedStreamSession>(std::move(socket), handshake->script, record, m_broker, onFinal));
        m_handshakes.erase(handshake);
    }
}
