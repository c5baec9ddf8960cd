// SPDX-License-Identifier: GPL-3.0-or-later
// The session's connection: the credential, the protocol, the socket, session.start and the
// events it receives.
#include "HostedStreamingSession.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisCloudIntegration/protocol/HostedProviderDiscovery.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

constexpr qsizetype kMaximumTokenLength = 65'535;
constexpr qint64 kVersionLimit = 65'536;

bool isUsableToken(const QString &token)
{
    return !token.isEmpty() && token.size() <= kMaximumTokenLength && !token.contains(QLatin1Char('\n'))
        && !token.contains(QLatin1Char('\r'));
}

ProductError invalidEvent()
{
    return ProductError(QStringLiteral("The hosted provider returned an invalid event."));
}

} // namespace

QCoro::Task<void> HostedStreamingSession::runConnection(std::weak_ptr<HostedStreamingSession> weak,
                                                        CancellationToken cancellation, ProductWorkTicket ticket,
                                                        std::unique_ptr<CloudHTTPSession> ownTransport)
{
    if (const std::shared_ptr<HostedStreamingSession> session = weak.lock()) {
        QCoro::Task<void> connected = session->connect(cancellation);
        co_await connected;
    }
    if (ownTransport)
        ownTransport->invalidate();
    // The ticket is given back with this frame, once the connection has ended.
    Q_UNUSED(ticket);
}

QCoro::Task<void> HostedStreamingSession::connect(CancellationToken cancellation)
{
    try {
        QCoro::Task<void> opened = openAndRead(cancellation);
        co_await opened;
    } catch (const CancellationError &) {
        cancel();
    } catch (const ProductError &error) {
        fail(error.description());
    } catch (const TranscriptionRetryError &) {
        // The retry run tells its kinds apart.
        complete(std::current_exception(), LiveTranscriptionState::unavailable());
    } catch (...) {
        fail(QStringLiteral("The hosted audio connection was interrupted. Check your connection and try again."));
    }
}

QCoro::Task<void> HostedStreamingSession::openAndRead(CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    QCoro::Task<HostedAccessCredential> credentialTask = m_parts.tokenProvider();
    const HostedAccessCredential credential = co_await credentialTask;
    cancellation.throwIfCancelled();

    QCoro::Task<std::optional<HostedWireProtocol>> negotiating = negotiatedProtocol(credential.wireProtocol, cancellation);
    const std::optional<HostedWireProtocol> negotiated = co_await negotiating;
    m_negotiationRequired = negotiated.has_value();

    // The token goes into a header line as it stands.
    if (!isUsableToken(credential.token))
        throw ProductError(QStringLiteral("Hosted sign-in is unavailable. Sign in again."));
    cancellation.throwIfCancelled();
    if (m_parts.provider) {
        QCoro::Task<void> checking = requireProviderSelection(cancellation);
        co_await checking;
        cancellation.throwIfCancelled();
    }

    const std::shared_ptr<HostedSocket> socket = m_socketFactory(upgradeRequest(credential.token));
    {
        const Lock locked(m_lock);
        // A session that ended meanwhile never starts its socket.
        if (m_outcome)
            co_return;
        m_socket = socket;
        m_authorizedToken = credential.token;
    }
    socket->resume();

    QCoro::Task<void> starting = sendJSON(startMessage(negotiated), socket);
    co_await starting;
    startSender(socket);
    scheduleRefresh(credential.expiresAt);

    while (!cancellation.isCancelled()) {
        QCoro::Task<QJsonObject> receiving = receiveEvent(socket);
        const QJsonObject event = co_await receiving;
        handle(event);
        bool ended = false;
        {
            const Lock locked(m_lock);
            ended = m_outcome.has_value();
        }
        if (ended)
            break;
    }
}

QCoro::Task<std::optional<HostedWireProtocol>>
HostedStreamingSession::negotiatedProtocol(std::optional<HostedWireProtocol> offered, CancellationToken cancellation)
{
    std::optional<HostedWireProtocol> negotiated;
    if (offered)
        negotiated = offered->validated();
    if (!m_parts.retryRecordingID || m_retryRequiredCapabilities.isEmpty())
        co_return negotiated;

    if (!offersRetryCapabilities(negotiated)) {
        // A plain GET without credentials, as every client may ask.
        HttpRequest request;
        request.url = QUrl(m_parts.apiBase.absoluteString() + QStringLiteral("version"), QUrl::StrictMode);
        request.cancellation = cancellation;
        QCoro::Task<QByteArray> asking = CloudHTTP::send(std::move(request), *m_transport, kVersionLimit);
        const QByteArray body = co_await asking;
        // A body that is no JSON object is no ProductError: the connection counts as interrupted.
        negotiated = HostedWireProtocol::metadata(json::parseObject(body));
    }
    if (!offersRetryCapabilities(negotiated))
        throw ProductError(QStringLiteral("This hosted service does not support saved-audio retry yet."));
    co_return negotiated;
}

bool HostedStreamingSession::offersRetryCapabilities(const std::optional<HostedWireProtocol> &protocol) const
{
    return protocol && std::all_of(m_retryRequiredCapabilities.cbegin(), m_retryRequiredCapabilities.cend(),
                                   [&](const QString &capability) { return protocol->capabilities.contains(capability); });
}

QCoro::Task<void> HostedStreamingSession::requireProviderSelection(CancellationToken cancellation)
{
    QCoro::Task<QStringList> asking = HostedProviderDiscovery::capabilities(m_parts.apiBase, *m_transport, cancellation);
    const QStringList capabilities = co_await asking;
    if (!capabilities.contains(QStringLiteral("provider-selection")))
        throw ProductError(QStringLiteral(
            "This connection no longer supports choosing a provider. Choose Recommended in Transcription settings."));
}

HostedSocketRequest HostedStreamingSession::upgradeRequest(const QString &token) const
{
    QUrl url(m_parts.apiBase.absoluteString() + QStringLiteral("transcription/stream"), QUrl::StrictMode);
    if (!url.isValid())
        throw ProductError(QStringLiteral("The hosted streaming address is invalid."));
    url.setScheme(url.scheme() == QStringLiteral("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    HostedSocketRequest request;
    request.url = url;
    request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
    request.extraCertificateAuthorities = m_transport->authoritiesFor(url);
    request.handshakeLimit = kUpgradeTimeout;
    request.maximumMessageBytes = kMaximumEventBytes;
    return request;
}

QJsonObject HostedStreamingSession::startMessage(const std::optional<HostedWireProtocol> &negotiated) const
{
    const RecordingProviderSessionConfiguration &configuration = m_parts.configuration;
    QJsonObject message{
        {QStringLiteral("type"), QStringLiteral("session.start")},
        {QStringLiteral("sessionId"), configuration.captureID},
    };
    const auto negotiatedWith = [&](const char *capability) {
        return negotiated && negotiated->capabilities.contains(QLatin1String(capability));
    };
    if (negotiatedWith("origin-station") && m_originStation)
        message.insert(QStringLiteral("originStation"), *m_originStation);
    if (negotiatedWith("origin-device-id") && m_parts.originDeviceID)
        message.insert(QStringLiteral("originDeviceId"), m_parts.originDeviceID->toString(QUuid::WithoutBraces).toLower());
    if (configuration.language != QStringLiteral("auto"))
        message.insert(QStringLiteral("language"), configuration.language);
    if (m_parts.model && !m_parts.model->isEmpty())
        message.insert(QStringLiteral("model"), *m_parts.model);
    if (m_parts.provider)
        message.insert(QStringLiteral("provider"), *m_parts.provider);
    if (negotiated)
        message = negotiated->addingStartFields(message);
    if (m_parts.retryRecordingID) {
        message.insert(QStringLiteral("recordingId"), *m_parts.retryRecordingID);
        message.insert(QStringLiteral("retryAttemptId"), configuration.captureID);
        message.insert(QStringLiteral("capabilities"),
                       QJsonArray::fromStringList(HostedWireProtocol::current().capabilities + m_retryRequiredCapabilities));
    }
    return message;
}

QCoro::Task<void> HostedStreamingSession::sendJSON(QJsonObject message, std::shared_ptr<HostedSocket> socket)
{
    // Qt's writer escapes an unpaired surrogate ("\ud800"), so the text is always UTF-8.
    QCoro::Task<void> sending = socket->send(
        HostedSocketMessage{HostedSocketMessage::Kind::text, QJsonDocument(message).toJson(QJsonDocument::Compact)});
    co_await sending;
}

void HostedStreamingSession::startSender(const std::shared_ptr<HostedSocket> &socket)
{
    const auto sender = std::make_shared<HostedSessionTask>();
    {
        const Lock locked(m_lock);
        if (m_outcome)
            return;
        m_senderTask = sender;
    }
    sender->start(runSender(weak_from_this(), socket, sender->token(), ProductWorkTicket(m_parts.backgroundWork)));
}

QCoro::Task<void> HostedStreamingSession::runSender(std::weak_ptr<HostedStreamingSession> weak,
                                                    std::shared_ptr<HostedSocket> socket, CancellationToken cancellation,
                                                    ProductWorkTicket ticket)
{
    if (const std::shared_ptr<HostedStreamingSession> session = weak.lock()) {
        QCoro::Task<void> sending = session->sendLoop(socket, cancellation);
        co_await sending;
    }
    // The ticket is given back with this frame, once the sender has ended.
    Q_UNUSED(ticket);
}

QCoro::Task<QJsonObject> HostedStreamingSession::receiveEvent(std::shared_ptr<HostedSocket> socket)
{
    std::optional<HostedSocketMessage> message;
    try {
        QCoro::Task<HostedSocketMessage> receiving = socket->receive();
        message = co_await receiving;
    } catch (const HttpTransferError &error) {
        // The socket closed the connection for a message over its limit.
        if (error.errorCase() == HttpTransferError::Case::oversized)
            throw invalidEvent();
        throw;
    }
    if (message->kind != HostedSocketMessage::Kind::text || message->data.size() > kMaximumEventBytes)
        throw invalidEvent();
    QJsonParseError parsing;
    const QJsonDocument document = QJsonDocument::fromJson(message->data, &parsing);
    if (parsing.error != QJsonParseError::NoError)
        throw JsonError(parsing.errorString());
    if (!document.isObject())
        throw invalidEvent();
    co_return document.object();
}
