// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedStreamRecord.h"
#include "HostedStreamScript.h"

#include <tests/doubles/http-stand-in/HttpStandIn.h>

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QWebSocketServer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class HostedBroker;
class HostedStreamSession;
class QTcpSocket;

// The double's transcription stream: WebSocket upgrades on the listeners' own port, judged here
// (a Bearer token the broker issued and has not expired, or 401) and then served by a WebSocket
// server over the connection as it stands, TLS or plain. Each accepted session follows a script
// and leaves a record.
class HostedStream {
public:
    struct Upgrade {
        HttpStandIn::Request request;
        // 101, 401 or 302.
        int status = 0;
    };

    explicit HostedStream(const HostedBroker &broker);
    ~HostedStream();
    HostedStream(const HostedStream &) = delete;
    HostedStream &operator=(const HostedStream &) = delete;

    // The script of every upgrade after those queued.
    HostedStreamScript script;
    // The next upgrade, refused or not, takes this script (the one after it the next queued, and
    // so on): a session can be scripted to be refused once and then accepted.
    void queueScript(HostedStreamScript next) { m_queued.append(std::move(next)); }
    // Called with a session's session.start when its final is made.
    std::function<void(const QJsonObject &start)> onFinal;

    // Serves the stream at `path` of `server`.
    void serveOn(HttpStandIn &server, const QByteArray &path);

    // Every upgrade request, in order, with the status it got.
    const QList<Upgrade> &upgrades() const { return m_upgrades; }
    // The record of every session that was upgraded, in order.
    const std::deque<HostedStreamRecord> &sessions() const { return m_records; }
    // Sessions whose connection is still open.
    qsizetype openSessions() const;

private:
    struct Handshake {
        size_t record = 0;
        HostedStreamScript script;
    };

    std::optional<HttpAnswer> judge(QTcpSocket *socket, const HttpStandIn::Request &request, const QString &elsewhere);
    void connected();

    const HostedBroker &m_broker;
    QWebSocketServer m_server;
    QList<HostedStreamScript> m_queued;
    QList<Upgrade> m_upgrades;
    std::deque<HostedStreamRecord> m_records;
    // Upgrades handed to the WebSocket server and not yet through its handshake, by client port.
    QHash<quint16, Handshake> m_handshakes;
    std::vector<std::unique_ptr<HostedStreamSession>> m_sessions;
};
