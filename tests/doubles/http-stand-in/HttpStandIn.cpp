// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpStandIn.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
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
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 404: return "Not Found";
    default: return "Status";
    }
}

} // namespace

HttpStandIn::HttpStandIn(const QSslConfiguration *tls)
    : m_tls(tls != nullptr)
{
    if (tls) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(*tls);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    m_server->listen(QHostAddress::LocalHost);
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            ++m_connections;
            serve(socket);
        }
    });
}

void HttpStandIn::answer(const QByteArray &path, int status, const QByteArray &body, const Headers &headers)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonFor(status) + "\r\n";
    response += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n";
    for (const auto &[name, value] : headers)
        response += name + ": " + value + "\r\n";
    m_answers.insert(path, Answer{response + "\r\n" + body});
}

void HttpStandIn::answerRaw(const QByteArray &path, const QByteArray &response, bool keepOpen)
{
    m_answers.insert(path, Answer{response, false, keepOpen});
}

void HttpStandIn::neverAnswer(const QByteArray &path)
{
    m_answers.insert(path, Answer{{}, true});
}

QString HttpStandIn::url(const QString &path, const QString &host) const
{
    return QStringLiteral("%1://%2:%3%4")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(m_server->serverPort())
        .arg(path);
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
        const auto scripted = m_answers.constFind(incoming->request->path);
        if (scripted == m_answers.cend()) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        if (scripted->silent)
            return;
        // A large answer goes out a piece at a time, as a real server sends it, so that
        // encrypting it never holds this thread for long.
        const QByteArray response = scripted->response;
        auto sent = std::make_shared<qsizetype>(0);
        const bool keepOpen = scripted->keepOpen;
        const auto sendPiece = [socket, response, sent, keepOpen] {
            if (*sent == response.size() || socket->bytesToWrite() > 0)
                return;
            constexpr qsizetype pieceSize = 256 * 1024;
            const QByteArrayView piece = QByteArrayView(response).sliced(*sent, std::min(pieceSize, response.size() - *sent));
            socket->write(piece.data(), piece.size());
            *sent += piece.size();
            if (*sent == response.size() && !keepOpen)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, sendPiece);
        sendPiece();
    });
}
