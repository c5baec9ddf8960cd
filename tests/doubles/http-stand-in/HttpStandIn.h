// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HttpAnswer.h"
#include "HttpFault.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QSslConfiguration;
class QTcpSocket;

// An HTTP/1.1 server on 127.0.0.1, plain or over TLS. It records every request, counts
// connections, and answers a request by its exact target when the test scripted one, else by the
// route of its method and path, else with 404. Fault rules change the answers of the requests
// they match. Every answer closes its connection, unless scripted to stay open.
class HttpStandIn : public QObject {
    Q_OBJECT
public:
    using Headers = HttpAnswer::Headers;

    struct Request {
        QByteArray method;
        QByteArray path;     // the target up to its query, percent-encoding intact
        QHash<QByteArray, QByteArray> headers;   // names lower-cased
        QByteArray body;
        QByteArray target;   // as received, query and percent-encoding intact
        QList<std::pair<QString, QString>> query;   // decoded, in the order received
        bool tls = false;
        std::chrono::steady_clock::time_point arrival;

        // The first value of the query item `name`, or a null string.
        QString queryValue(const QString &name) const;
    };

    using Handler = std::function<HttpAnswer(const Request &)>;
    // Judges an upgrade request whose head is still unread on `socket`: an answer refuses it;
    // nothing means the handler has taken the connection over.
    using UpgradeHandler = std::function<std::optional<HttpAnswer>(QTcpSocket *socket, const Request &request)>;

    using FaultMatch = HttpFaultMatch;

    // Over TLS when given the server's certificate and key; on `port` when given one.
    explicit HttpStandIn(const QSslConfiguration *tls = nullptr, quint16 port = 0);
    ~HttpStandIn() override;

    bool isListening() const { return m_server->isListening(); }
    // Stops listening, as a server that is down: a new connection is refused, those already open
    // go on.
    void stopListening() { m_server->close(); }
    // Listens again on its port; answers whether it could.
    bool resumeListening();
    // "http://127.0.0.1:<port>" + path ("https" over TLS), or with another name for the host.
    QString url(const QString &path = {}, const QString &host = QStringLiteral("127.0.0.1")) const;

    // Requests for the target `path` get this status and body (as application/json) and these headers.
    void answer(const QByteArray &path, int status, const QByteArray &body, const Headers &headers = {});
    // Requests for the target `path` are read and never answered.
    void neverAnswer(const QByteArray &path);
    // Requests for the target `path` get exactly these bytes, status line and headers included;
    // the connection then stays open when `keepOpen` is true.
    void answerRaw(const QByteArray &path, const QByteArray &response, bool keepOpen = false);
    // Requests with this method and path (any query) are answered by `handler`.
    void route(const QByteArray &method, const QByteArray &path, Handler handler);
    // Requests with this method whose path begins with `prefix` (any query) are answered by
    // `handler` when no route is given for their exact path; the longest prefix wins.
    void routeUnder(const QByteArray &method, const QByteArray &prefix, Handler handler);

    // GET requests for `path` asking to upgrade the connection ("Upgrade: websocket") go to
    // `handler` instead of the routes. They are recorded like any request; one taken over shows
    // to the answer observer with the status 101.
    void upgrade(const QByteArray &path, UpgradeHandler handler);

    // Called when a request has arrived, before it is answered.
    void observe(std::function<void(const Request &)> observer);
    // Called when an answer starts going out, with its status (0 for a connection dropped
    // before the status line).
    void observeAnswers(std::function<void(const Request &, int status)> observer);

    // Requests with this method and path (any query) get `fault` as `match` says. Rules are
    // looked at in the order they were given; the first that fires applies.
    void fault(const QByteArray &method, const QByteArray &path, HttpFault fault, FaultMatch match = {});
    void clearFaults() { m_faults.clear(); }

    const QList<Request> &requests() const { return m_requests; }
    QList<Request> find(const QByteArray &method, const QByteArray &path) const;
    qsizetype count(const QByteArray &method, const QByteArray &path) const { return find(method, path).size(); }
    int connections() const { return m_connections; }
    // Answers waiting at a closed gate now.
    int stalled() const { return m_stalled; }
    // The most bytes of a generated body that were ever made and not yet sent.
    qint64 generatedBytesHeldPeak() const { return m_generatedBytesHeldPeak; }

private:
    struct Scripted {
        std::optional<HttpAnswer> answer;
        QByteArray raw;
        bool silent = false;
        bool keepOpen = false;
    };
    struct FaultRule {
        QByteArray method;
        QByteArray path;
        HttpFault fault;
        FaultMatch match;
        int matched = 0;
    };

    void serve(QTcpSocket *socket);
    // Hands the connection to the upgrade handler when `head` asks for an upgrade it has one
    // for; false otherwise. `reading` is the stand-in's own handling of the connection.
    bool handedOver(QTcpSocket *socket, QObject *reading, const QByteArray &head);
    void arrived(QTcpSocket *socket, const Request &request);
    std::optional<HttpFault> takeFault(const Request &request);
    void respond(QTcpSocket *socket, const Request &request, const HttpFault &fault);
    HttpAnswer answerFor(const Request &request) const;

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    quint16 m_port = 0;
    QHash<QByteArray, Scripted> m_scripted;
    QHash<std::pair<QByteArray, QByteArray>, Handler> m_routes;
    QHash<std::pair<QByteArray, QByteArray>, Handler> m_prefixRoutes;
    QHash<QByteArray, UpgradeHandler> m_upgrades;
    QList<FaultRule> m_faults;
    std::function<void(const Request &)> m_observer;
    std::function<void(const Request &, int)> m_answerObserver;
    QList<Request> m_requests;
    int m_connections = 0;
    int m_stalled = 0;
    qint64 m_generatedBytesHeldPeak = 0;
};
