// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealtimeStandIn.h"

#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>

RealtimeStandIn::RealtimeStandIn(const QSslConfiguration &tls)
    : m_server(&tls)
    , m_webSockets(QStringLiteral("realtime stand-in"), QWebSocketServer::NonSecureMode)
{
    // The connection is TLS already when the stand-in hands it on.
    QObject::connect(&m_webSockets, &QWebSocketServer::newConnection, &m_webSockets, [this] { connected(); });
    m_server.upgrade("/v1/realtime", [this](QTcpSocket *socket, const HttpStandIn::Request &request) -> std::optional<HttpAnswer> {
        // Filed before handleConnection(), so that connected() finds the entry whenever the
        // handshake ends.
        m_handshakes.insert(socket->peerPort(), {request, QPointer<QTcpSocket>(socket)});
        m_webSockets.handleConnection(socket);
        return std::nullopt;
    });
}

RealtimeStandIn::~RealtimeStandIn() = default;

quint16 RealtimeStandIn::port() const
{
    return quint16(QUrl(m_server.url()).port());
}

void RealtimeStandIn::connected()
{
    while (QWebSocket *connection = m_webSockets.nextPendingConnection()) {
        std::unique_ptr<QWebSocket> socket(connection);
        const auto handshake = m_handshakes.constFind(socket->peerPort());
        // With no filed upgrade there is no session, and `socket` deletes the connection on the
        // way out.
        if (handshake == m_handshakes.cend())
            continue;
        m_sessions.push_back(std::make_unique<RealtimeStandInSession>(handshake->first, std::move(socket), handshake->second));
        m_handshakes.erase(handshake);
        if (onSession)
            onSession(*m_sessions.back());
    }
}
