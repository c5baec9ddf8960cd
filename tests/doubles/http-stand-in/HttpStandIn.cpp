// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpStandIn.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>
#include <optional>

namespace {

// What has arrived of one request; complete once the body of Content-Length bytes is in.
struct Incoming {
    QByteArray buffer;
    std::optional<HttpStandIn::Request> request;

    bool complete()
    {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return false;
        HttpStandIn::Request parsed;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        parsed.method = requestLine.value(0);
        parsed.path = requestLine.value(1);
        for (qsizetype index = 1; index < lines.size(); ++index) {
            const qsizetype colon = lines[index].indexOf(':');
            if (colon > 0)
                parsed.headers.insert(lines[index].left(colon).trimmed().toLower(), lines[index].mid(colon + 1).trimmed());
        }
        const qsizetype length = parsed.headers.value("content-length", "0").toLongLong();
        if (buffer.size() - headerEnd - 4 < length)
            return false;
        parsed.body = buffer.mid(headerEnd + 4, length);
        request = std::move(parsed);
        return true;
    }
};

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
    }
}

} // namespace

HttpStandIn::HttpStandIn()
{
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            serve(socket);
        }
    });
}

void HttpStandIn::answer(const QByteArray &path, int status, const QByteArray &body, const Headers &headers)
{
    m_answers.insert(path, Answer{status, body, headers, false});
}

void HttpStandIn::neverAnswer(const QByteArray &path)
{
    m_answers.insert(path, Answer{0, {}, {}, true});
}

QString HttpStandIn::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void HttpStandIn::serve(QTcpSocket *socket)
{
    auto incoming = std::make_shared<Incoming>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, incoming] {
        incoming->buffer += socket->readAll();
        if (incoming->request || !incoming->complete())
            return;
        m_requests.append(*incoming->request);
        const Answer answer = m_answers.value(incoming->request->path, Answer{404, {}, {}, false});
        if (answer.silent)
            return;
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonFor(answer.status) + "\r\n";
        reply += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(answer.body.size())
            + "\r\nConnection: close\r\n";
        for (const auto &[name, value] : answer.headers)
            reply += name + ": " + value + "\r\n";
        socket->write(reply + "\r\n" + answer.body);
        socket->disconnectFromHost();
    });
}
