// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RealtimeStandInSession.h"

#include <tests/doubles/http-stand-in/HttpStandIn.h>

#include <QHash>
#include <QWebSocketServer>

#include <functional>
#include <memory>
#include <vector>

class QSslConfiguration;

// The realtime transcription endpoint "/v1/realtime" on 127.0.0.1 over TLS. Every upgrade is
// recorded with its headers and accepted; each accepted connection becomes a session that the test
// scripts through `onSession` and reads afterwards.
class RealtimeStandIn {
public:
    explicit RealtimeStandIn(const QSslConfiguration &tls);
    ~RealtimeStandIn();
    RealtimeStandIn(const RealtimeStandIn &) = delete;
    RealtimeStandIn &operator=(const RealtimeStandIn &) = delete;

    quint16 port() const;
    // Every upgrade request, accepted or not.
    QList<HttpStandIn::Request> upgrades() const { return m_server.requests(); }
    const std::vector<std::unique_ptr<RealtimeStandInSession>> &sessions() const { return m_sessions; }

    // Called for each new session once its handshake is through, before any frame of it is read.
    std::function<void(RealtimeStandInSession &)> onSession;

private:
    void connected();

    HttpStandIn m_server;
    QWebSocketServer m_webSockets;
    // Upgrades handed to the WebSocket server and not yet through its handshake, by client port.
    QHash<quint16, std::pair<HttpStandIn::Request, QPointer<QTcpSocket>>> m_handshakes;
    std::vector<std::unique_ptr<RealtimeStandInSession>> m_sessions;
};
