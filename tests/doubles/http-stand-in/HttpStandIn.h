// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <utility>

class QTcpSocket;

// A plain HTTP/1.1 server on 127.0.0.1: it records method, path, headers and body of every
// request, counts connections, and answers each path as scripted (404 for an unscripted path).
// Every answer closes its connection.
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

    HttpStandIn();

    // "http://127.0.0.1:<port>" + path.
    QString url(const QString &path = {}) const;

    // Requests for `path` get this status and body (as application/json) and these headers.
    void answer(const QByteArray &path, int status, const QByteArray &body, const Headers &headers = {});
    // Requests for `path` are read and never answered.
    void neverAnswer(const QByteArray &path);

    const QList<Request> &requests() const { return m_requests; }
    int connections() const { return m_connections; }

private:
    struct Answer {
        int status;
        QByteArray body;
        Headers headers;
        bool silent;
    };

    void serve(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QByteArray, Answer> m_answers;
    QList<Request> m_requests;
    int m_connections = 0;
};
