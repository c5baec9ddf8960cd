// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealtimeStandInSession.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

// Records what arrives on one WebSocket and sends what the test asks for. The signal handlers
// connected here fill the frames, the close code and the closed flag as the event loop delivers
// them. Text goes out through a timer that looks at the closed flag when it fires, while binary
// data and abort() act on the socket at once.
RealtimeStandInSession::RealtimeStandInSession(HttpStandIn::Request upgrade, std::unique_ptr<QWebSocket> socket,
                                               QPointer<QTcpSocket> connection)
    : m_upgrade(std::move(upgrade))
    , m_socket(std::move(socket))
    , m_connection(std::move(connection))
{
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        m_frames.push_back({false, text.toUtf8(), std::chrono::steady_clock::now()});
        if (onEvent)
            onEvent(*this, m_frames.back().json());
    });
    connect(m_socket.get(), &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &data) {
        m_frames.push_back({true, data, std::chrono::steady_clock::now()});
    });
    connect(m_socket.get(), &QWebSocket::aboutToClose, this, [this] {
        // The first code is kept. Abnormal disconnection (1006) is what Qt reports when no close
        // frame came, so it leaves the code empty.
        if (!m_closeCode && !m_closed && m_socket->closeCode() != QWebSocketProtocol::CloseCodeAbnormalDisconnection)
            m_closeCode = int(m_socket->closeCode());
    });
    connect(m_socket.get(), &QWebSocket::disconnected, this, [this] { m_closed = true; });
}

RealtimeStandInSession::~RealtimeStandInSession()
{
    // Members are destroyed before the QObject base, so the connections would still be live while
    // the socket is torn down, and a late signal would reach handlers whose frames and flags are
    // already gone.
    m_socket->disconnect(this);
}

QJsonObject RealtimeStandInSession::Frame::json() const
{
    // Text that is not a JSON object gives an empty object, so events() still holds an entry for
    // it.
    return binary ? QJsonObject() : QJsonDocument::fromJson(data).object();
}

std::vector<QJsonObject> RealtimeStandInSession::events() const
{
    std::vector<QJsonObject> events;
    for (const Frame &frame : m_frames) {
        if (!frame.binary)
            events.push_back(frame.json());
    }
    return events;
}

void RealtimeStandInSession::sendEvent(const QJsonObject &event, std::chrono::milliseconds delay)
{
    sendText(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)), delay);
}

void RealtimeStandInSession::completeCommittedItem(const QString &item, const QString &transcript)
{
    sendEvent({{QStringLiteral("type"), QStringLiteral("input_audio_buffer.committed")}, {QStringLiteral("item_id"), item}});
    sendEvent({{QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.completed")},
               {QStringLiteral("item_id"), item},
               {QStringLiteral("transcript"), transcript}});
}

void RealtimeStandInSession::sendText(const QString &text, std::chrono::milliseconds delay)
{
    // Even a delay of zero waits for the event loop. With `this` as context, a pending send is
    // dropped when the session is destroyed.
    QTimer::singleShot(delay, this, [this, text] {
        if (!m_closed)
            m_socket->sendTextMessage(text);
    });
}

void RealtimeStandInSession::sendBinary(const QByteArray &data)
{
    m_socket->sendBinaryMessage(data);
}

void RealtimeStandInSession::abort()
{
    m_socket->abort();
}

void RealtimeStandInSession::stopReading()
{
    if (!m_connection)
        return;
    // The connection keeps at most this much unread, and the system buffers little more.
    m_connection->setReadBufferSize(4096);
    m_connection->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    // A null receiver and slot cut every listener off readyRead, so the WebSocket is no longer
    // told of new bytes.
    QObject::disconnect(m_connection, &QIODevice::readyRead, nullptr, nullptr);
}
