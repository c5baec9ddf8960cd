// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <memory>
#include <utility>

class QSslConfiguration;
class QTcpSocket;

// An HTTP/1.1 server on 127.0.0.1, plain or over TLS: it records method, path, headers and body
// of every request, counts connections, and answers each path as scripted (404 for an
// unscripted path). Every answer closes its connection, unless scripted to stay open.
class HttpStandIn : public QObject {
    Q_OBJECT
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers;   // names lower-cased
        QByteArray body;
    };

    // Over TLS when given the server's certificate and key.
    explicit HttpStandIn(const QSslConfiguration *tls = nullptr);

    // "http://127.0.0.1:<port>" + path ("https" over TLS), or with another name for the host.
    QString url(const QString &path = {}, const QString &host = QStringLiteral("127.0.0.1")) const;

    // Requests for `path` get this status and body (as application/json) and these headers.
    void answer(const QByteArray &path, int status, const QByteArray &body, const Headers &headers = {});
    // Requests for `path` are read and never answered.
    void neverAnswer(const QByteArray &path);
    // Requests for `path` get exactly these bytes, status line and headers included; the
    // connection then stays open when `keepOpen` is true.
    void answerRaw(const QByteArray &path, const QByteArray &response, bool keepOpen = false);

    const QList<Request> &requests() const { return m_requests; }
    int connections() const { return m_connections; }

private:
    struct Answer {
        QByteArray response;
        bool silent = false;
        bool keepOpen = false;
    };

    void serve(QTcpSocket *socket);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    QHash<QByteArray, Answer> m_answers;
    QList<Request> m_requests;
    int m_connections = 0;
};
