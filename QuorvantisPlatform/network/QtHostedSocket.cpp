// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtHostedSocket.h"

#include <QuorvantisFoundation/SharedTask.h>

#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>

#include <limits>

namespace {

HttpTransferError::Condition qtHostedSocketConditionOf(QAbstractSocket::SocketError error)
{
    using Condition = HttpTransferError::Condition;
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        return Condition::connectionLost;
    case QAbstractSocket::HostNotFoundError:
        return Condition::hostNotFound;
    case QAbstractSocket::ConnectionRefusedError:
        return Condition::cannotConnect;
    case QAbstractSocket::NetworkError:
        return Condition::notConnected;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return Condition::secureConnection;
    default:
        return Condition::other;
    }
}

// Qt's text for an answer other than 101 is "…Unhandled http status code: <status> (<reason>).";
// another refusal of the handshake (a version it does not speak, a wrong accept key) names none.
std::optional<int> refusedUpgradeStatus(const QString &qtErrorText)
{
    // Exactly three digits count: "status code: 403 (Forbidden)" gives 403, while "status code:
    // 4031" fails at the word boundary and gives nullopt.
    static const QRegularExpression status(QStringLiteral("status code: ([1-5][0-9][0-9])\\b"));
    const QRegularExpressionMatch match = status.match(qtErrorText);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

} // namespace

QtHostedSocket::QtHostedSocket(Scheduler &scheduler, HostedSocketRequest request)
    : m_scheduler(scheduler)
    , m_request(std::move(request))
{
    m_socket.setProxy(QNetworkProxy::NoProxy);
    connect(&m_socket, &QWebSocket::connected, this, [this] {
        m_handshakeLimit.cancel();
        m_state = State::open;
        // What the handshake wrote is no frame's.
        m_writtenBytes = 0;
        // Wakes the sends that were called before the handshake finished and wait in their first
        // loop.
        m_inbox.announce();
    });
    // Bytes of the handshake are counted here too until `connected` sets the count back to zero;
    // the error handler below relies on that to see that a connection had been made.
    connect(&m_socket, &QWebSocket::bytesWritten, this, [this](qint64 bytes) {
        m_writtenBytes += bytes;
        m_inbox.announce();
    });
    connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        m_inbox.deliver(HostedSocketMessage::text(text));
    });
    connect(&m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &data) {
        m_inbox.deliver(HostedSocketMessage::binary(data));
    });
    connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError error) {
        // Qt tells an answer other than 101 to the opening handshake as a refused connection, with
        // the status in its error text only; a refused connection itself has taken no byte.
        if (error == QAbstractSocket::ConnectionRefusedError && m_state == State::opening && m_writtenBytes > 0)
            fail(HttpTransferError::upgradeRefused(refusedUpgradeStatus(m_socket.errorString())));
        else
            fail(HttpTransferError(HttpTransferError::Case::network, qtHostedSocketConditionOf(error)));
    });
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        // Qt closes a connection itself with "too much data" when a message passes our limit.
        if (m_socket.closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
            fail(HttpTransferError(HttpTransferError::Case::oversized));
        else
            fail(HttpTransferError(HttpTransferError::Case::network, HttpTransferError::Condition::connectionLost));
    });
    // A message may arrive in several frames, so both the whole message and each single frame are
    // limited. Without a maximum, Qt's own limits stay in force.
    if (m_request.maximumMessageBytes) {
        m_socket.setMaxAllowedIncomingMessageSize(quint64(*m_request.maximumMessageBytes));
        m_socket.setMaxAllowedIncomingFrameSize(quint64(*m_request.maximumMessageBytes));
    }
}

QtHostedSocket::~QtHostedSocket()
{
    // Must come before abort(), which can emit signals. It also covers the socket's own
    // destruction: members are destroyed in reverse order, m_inbox before m_socket, so a late
    // signal would run a handler on an inbox that is gone.
    m_socket.disconnect(this);
    m_socket.abort();
}

HostedSocketFactory QtHostedSocket::factory(Scheduler &scheduler)
{
    return [&scheduler](const HostedSocketRequest &request) { return std::make_shared<QtHostedSocket>(scheduler, request); };
}

void QtHostedSocket::resume()
{
    // Only the first call opens the connection. After cancel() the state is already `ended`, so a
    // socket cancelled before it was resumed never connects.
    if (m_state != State::idle)
        return;
    m_state = State::opening;
    QNetworkRequest request(m_request.url);
    for (const auto &[name, value] : m_request.headers)
        request.setRawHeader(name, value);
    if (!m_request.extraCertificateAuthorities.isEmpty()) {
        // Starts from the default configuration and adds to it, so that the system's authorities
        // remain trusted beside the request's own.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_request.extraCertificateAuthorities);
        m_socket.setSslConfiguration(tls);
    }
    // Armed before open(), so the limit spans the name lookup, the connection, TLS and the upgrade
    // together.
    m_handshakeLimit = m_scheduler.schedule(m_request.handshakeLimit, [this] {
        if (m_state != State::opening)
            return;
        // Reported before abort(), because aborting can emit `disconnected`, whose handler would
        // report a lost connection instead of the time-out.
        fail(HttpTransferError(HttpTransferError::Case::timedOut));
        m_socket.abort();
    });
    m_socket.open(request);
}

// Waits until the socket is open, queues the message, then waits until its last byte is written.
// Each wait ends at any change in the inbox, so the loops check the state and the failure again
// after every wake.
QCoro::Task<void> QtHostedSocket::send(HostedSocketMessage message)
{
    while (m_state != State::open || m_inbox.failure()) {
        if (m_inbox.failure())
            throw *m_inbox.failure();
        const SharedTask<void> changed(m_inbox.nextChange());
        co_await changed;
    }
    // The position in the written stream where this message ends. After a first message of 5 bytes
    // (11 on the wire), one of 200 bytes takes 208 and ends at 219, so the first send finishes at
    // 11 and the second at 219. No suspension may come between this sum and the hand-over to Qt,
    // or concurrent sends could be queued in another order than counted.
    const qint64 end = m_queuedBytes + wireBytes(message.data.size());
    m_queuedBytes = end;
    if (message.kind == HostedSocketMessage::Kind::text)
        m_socket.sendTextMessage(QString::fromUtf8(message.data));
    else
        m_socket.sendBinaryMessage(message.data);
    while (m_writtenBytes < end) {
        // A failure here may come after part or all of the message has left, so the exception does
        // not tell that the peer received nothing.
        if (m_inbox.failure())
            throw *m_inbox.failure();
        const SharedTask<void> changed(m_inbox.nextChange());
        co_await changed;
    }
}

QCoro::Task<HostedSocketMessage> QtHostedSocket::receive()
{
    return m_inbox.receive();
}

void QtHostedSocket::cancel(quint16 code, const QString &reason)
{
    if (m_state == State::ended)
        return;
    // Read before fail(), which sets the state to `ended`; read afterwards it would be false every
    // time, and the peer would never get the code and reason.
    const bool open = m_state == State::open && !m_inbox.failure();
    fail(HttpTransferError(HttpTransferError::Case::closed));
    if (open)
        m_socket.close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
    else
        m_socket.abort();
}

void QtHostedSocket::fail(HttpTransferError error)
{
    m_handshakeLimit.cancel();
    // Set before the inbox is told, so that whoever the failure wakes already finds the socket
    // ended.
    m_state = State::ended;
    m_inbox.fail(std::move(error));
}

qint64 QtHostedSocket::wireBytes(qint64 payloadBytes) const
{
    const qint64 frameSize = qint64(std::min<quint64>(m_socket.outgoingFrameSize(), std::numeric_limits<qint64>::max()));
    // Rounds up, and to at least one because an empty message still takes a frame: 2 + 0 + 4 = 6
    // bytes.
    const qint64 frames = std::max<qint64>(1, (payloadBytes + frameSize - 1) / frameSize);
    qint64 total = 0;
    for (qint64 frame = 0; frame < frames; ++frame) {
        // The last frame carries the remainder. With a frame size of 1000, a payload of 2100 makes
        // frames of 1000, 1000 and 100, which take 1008 + 1008 + 106 = 2122 bytes.
        const qint64 payload = std::min(frameSize, payloadBytes - frame * frameSize);
        // Two bytes of head, the extended length, and the client's four-byte mask.
        const qint64 length = payload < 126 ? 0 : payload <= 0xFFFF ? 2 : 8;
        total += 2 + length + 4 + std::max<qint64>(payload, 0);
    }
    return total;
}
