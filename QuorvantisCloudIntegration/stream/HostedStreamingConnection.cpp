// SPDX-License-Identifier: GPL-3.0-or-later
// The session's connection: the credential, the socket and the events it receives.
#include "HostedStreamingSession.h"

#include <QuorvantisCloudIntegration/http/CloudHTTPSession.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>

namespace {

constexpr qsizetype kMaximumTokenLength = 65'535;

bool isUsableToken(const QString &token)
{
    return !token.isEmpty() && token.size() <= kMaximumTokenLength && !token.contains(QLatin1Char('\n'))
        && !token.contains(QLatin1Char('\r'));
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

    const std::shared_ptr<HostedSocket> socket = m_socketFactory(upgradeRequest(credential));
    {
        const Lock locked(m_lock);
        // A session that ended meanwhile never starts its socket.
        if (m_outcome)
            co_return;
        m_socket = socket;
        m_authorizedToken = credential.token;
    }
    socket->resume();

    while (!cancellation.isCancelled()) {
        QCoro::Task<HostedSocketMessage> receiving = socket->receive();
        const HostedSocketMessage message = co_await receiving;
        if (message.kind == HostedSocketMessage::Kind::text)
            handle(message.data);
        bool ended = false;
        {
            const Lock locked(m_lock);
            ended = m_outcome.has_value();
        }
        if (ended)
            break;
    }
}

HostedSocketRequest HostedStreamingSession::upgradeRequest(const HostedAccessCredential &credential) const
{
    // The token goes into a header line as it stands.
    if (!isUsableToken(credential.token))
        throw ProductError(QStringLiteral("Hosted sign-in is unavailable. Sign in again."));
    QUrl url(m_parts.apiBase.absoluteString() + QStringLiteral("transcription/stream"), QUrl::StrictMode);
    if (!url.isValid())
        throw ProductError(QStringLiteral("The hosted streaming address is invalid."));
    url.setScheme(url.scheme() == QStringLiteral("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    HostedSocketRequest request;
    request.url = url;
    request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + credential.token.toUtf8()});
    request.handshakeLimit = std::chrono::seconds(60);
    return request;
}

void HostedStreamingSession::handle(const QByteArray &event)
{
    // The downlink events are not read yet: the stream is opened and kept, nothing more.
    Q_UNUSED(event);
}
