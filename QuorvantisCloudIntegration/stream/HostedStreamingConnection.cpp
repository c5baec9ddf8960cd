// SPDX-License-Identifier: GPL-3.0-or-later
// The session's connection: the credential, the protocol, the socket, session.start and the
// events it receives.
#include "HostedStreamingSession.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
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

// Takes a session from no connection to a running event loop, and turns a failure on the way into
// the session's outcome. openAndRead() obtains the credential, settles the protocol, opens the
// socket, sends session.start, starts the sender and then hands received events to handle(). These
// coroutines hold the session weakly and lock it for short steps, so it can be destroyed while
// they wait. Steps that publish shared state first check m_outcome under m_lock. Errors travel up
// to runConnection(), and endConnection() chooses the sentence or state they end in.
constexpr qsizetype kMaximumTokenLength = 65'535;
// These two bound the answers to the version and usage requests, which are expected to be small.
constexpr qint64 kVersionLimit = 65'536;
constexpr qint64 kUsageLimit = 16'384;

// A line break would end the Authorization header early and turn the rest of the token into
// further header lines. The length counts UTF-16 units: 65,535 pass, 65,536 do not.
bool isUsableToken(const QString &token)
{
    return !token.isEmpty() && token.size() <= kMaximumTokenLength && !token.contains(QLatin1Char('\n'))
        && !token.contains(QLatin1Char('\r'));
}

QString interrupted()
{
    return QStringLiteral("The hosted audio connection was interrupted. Check your connection and try again.");
}

ProductError invalidEvent()
{
    return ProductError(QStringLiteral("The hosted provider returned an invalid event."));
}

} // namespace

// The returned pointer keeps the session alive, so callers drop it before they wait on the
// network. For a session that is gone, the CancellationError unwinds the coroutine, and
// runConnection() then finds nobody to report to.
std::shared_ptr<HostedStreamingSession> HostedStreamingSession::alive(const std::weak_ptr<HostedStreamingSession> &weak)
{
    std::shared_ptr<HostedStreamingSession> session = weak.lock();
    if (!session)
        throw CancellationError();
    return session;
}

// A normal return of openAndRead() reports nothing, because it happens only when the session
// already has an outcome or the task was cancelled. A transport handed over as `ownTransport` is
// invalidated here on success and failure alike; when it is null, the transport in use is left
// running.
QCoro::Task<void> HostedStreamingSession::runConnection(std::weak_ptr<HostedStreamingSession> weak,
                                                        CancellationToken cancellation, ProductWorkTicket ticket,
                                                        std::unique_ptr<CloudHTTPSession> ownTransport)
{
    std::exception_ptr failure;
    try {
        QCoro::Task<void> opened = openAndRead(weak, cancellation);
        co_await opened;
    } catch (...) {
        failure = std::current_exception();
    }
    // A session that has gone was ended by its destructor.
    if (const std::shared_ptr<HostedStreamingSession> session = weak.lock(); session && failure)
        session->endConnection(failure);
    if (ownTransport)
        ownTransport->invalidate();
    // The ticket is given back with this frame, once the connection has ended.
    Q_UNUSED(ticket);
}

// Needs a non-null exception, which runConnection() checks first. Errors that carry a sentence of
// their own keep it; what reaches the last handler, such as a JSON parsing error, is shown as an
// interrupted connection.
void HostedStreamingSession::endConnection(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError &) {
        cancel();
    } catch (const ProductError &error) {
        fail(error.description());
    } catch (const TranscriptionRetryError &) {
        // The retry run tells its kinds apart.
        complete(failure, LiveTranscriptionState::unavailable());
    } catch (const CloudHTTPFailure &answer) {
        // A credential the service refused, at the upgrade or in its renewal, is the sign-in's
        // matter, not the connection's.
        fail(answer.refusesCredential() ? answer.description() : interrupted());
    } catch (...) {
        fail(interrupted());
    }
}

QCoro::Task<void> HostedStreamingSession::openAndRead(std::weak_ptr<HostedStreamingSession> weak,
                                                      CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    // Copied into this frame: the session may go while the steps below wait.
    const ConnectionPlan plan = [&] {
        const std::shared_ptr<HostedStreamingSession> session = alive(weak);
        return ConnectionPlan{session->m_parts.tokenProvider, session->m_parts.apiBase, session->m_transport,
                              session->m_parts.retryRecordingID.has_value(), session->m_retryRequiredCapabilities,
                              session->m_parts.provider.has_value()};
    }();
    // Raised only around the wait for the credential, so that unopenedStreamSentence() can name
    // the sign-in rather than the provider as what did not answer.
    setAwaitingCredential(weak, true);
    QCoro::Task<HostedAccessCredential> credentialTask = plan.tokenProvider();
    const HostedAccessCredential credential = co_await credentialTask;
    cancellation.throwIfCancelled();
    setAwaitingCredential(weak, false);

    QCoro::Task<std::optional<HostedWireProtocol>> negotiating =
        negotiatedProtocol(credential.wireProtocol, plan, cancellation);
    const std::optional<HostedWireProtocol> negotiated = co_await negotiating;
    // Looked up afresh after the wait, which also stops here if the session has gone meanwhile.
    alive(weak)->m_negotiationRequired = negotiated.has_value();

    // The token goes into a header line as it stands.
    if (!isUsableToken(credential.token))
        throw ProductError(QStringLiteral("Hosted sign-in is unavailable. Sign in again."));
    cancellation.throwIfCancelled();
    // Asked only when the session names a provider, and before the socket is opened, so an
    // unsupported choice fails with its own sentence.
    if (plan.choosesProvider) {
        QCoro::Task<void> checking = requireProviderSelection(plan, cancellation);
        co_await checking;
        cancellation.throwIfCancelled();
    }

    std::shared_ptr<HostedSocket> socket;
    QJsonObject start;
    {
        const std::shared_ptr<HostedStreamingSession> session = alive(weak);
        socket = session->m_socketFactory(session->upgradeRequest(credential.token));
        start = session->startMessage(negotiated);
        // One lock covers both the check and the store. A session that ends earlier prevents the
        // socket from starting, and one that ends later finds it in m_socket.
        const Lock locked(session->m_lock);
        // A session that ended meanwhile never starts its socket.
        if (session->m_outcome)
            co_return;
        session->m_socket = socket;
        session->m_authorizedToken = credential.token;
    }
    socket->resume();

    // C++ forbids co_await inside a catch handler, so the refusal is copied out and judged after
    // the handler has ended.
    std::optional<HttpTransferError> refusedUpgrade;
    try {
        QCoro::Task<void> starting = sendJSON(start, socket);
        co_await starting;
    } catch (const HttpTransferError &error) {
        // The socket connects lazily from here: a refused upgrade shows up as the failure of this
        // first send. Other transfer errors go on to endConnection() unchanged.
        if (error.errorCase() != HttpTransferError::Case::upgradeRefused)
            throw;
        refusedUpgrade = error;
    }
    // throwUpgradeRefusal() leaves by an exception on each of its paths, so the code below runs
    // only for an accepted upgrade.
    if (refusedUpgrade) {
        QCoro::Task<void> judging = throwUpgradeRefusal(plan, credential.token, *refusedUpgrade, cancellation);
        co_await judging;
    }
    {
        // The sender starts only after session.start has been sent, so nothing it sends can come
        // before that message.
        const std::shared_ptr<HostedStreamingSession> session = alive(weak);
        session->startSender(socket);
        session->scheduleRefresh(credential.expiresAt);
    }

    // The loop ends when the task is cancelled, when an event has given the session its outcome,
    // or when receiving throws.
    while (!cancellation.isCancelled()) {
        QCoro::Task<QJsonObject> receiving = receiveEvent(socket);
        const QJsonObject event = co_await receiving;
        // Held for this event only.
        const std::shared_ptr<HostedStreamingSession> session = alive(weak);
        // Called before m_lock is taken; the check below then sees an outcome that this event has
        // set.
        session->handle(event);
        const Lock locked(session->m_lock);
        if (session->m_outcome)
            break;
    }
}

QCoro::Task<std::optional<HostedWireProtocol>>
HostedStreamingSession::negotiatedProtocol(std::optional<HostedWireProtocol> offered, ConnectionPlan plan,
                                           CancellationToken cancellation)
{
    std::optional<HostedWireProtocol> negotiated;
    if (offered)
        negotiated = offered->validated();
    // Outside a retry, or with no required capabilities, the credential's protocol is used as it
    // is, even if there is none.
    if (!plan.retry || plan.retryRequiredCapabilities.isEmpty())
        co_return negotiated;

    // The service is asked only when the credential's protocol falls short. If "a" and "b" are
    // required and the credential lists only "a", the answer to this request replaces that
    // protocol entirely.
    if (!offersCapabilities(negotiated, plan.retryRequiredCapabilities)) {
        // A plain GET without credentials, as every client may ask.
        HttpRequest request;
        request.url = QUrl(plan.apiBase.absoluteString() + QStringLiteral("version"), QUrl::StrictMode);
        request.cancellation = cancellation;
        QCoro::Task<QByteArray> asking = CloudHTTP::send(std::move(request), *plan.transport, kVersionLimit);
        const QByteArray body = co_await asking;
        // A body that is no JSON object is no ProductError: the connection counts as interrupted.
        negotiated = HostedWireProtocol::metadata(json::parseObject(body));
    }
    // Checked again for the replaced protocol, so a retry never goes on without the capabilities
    // it requires.
    if (!offersCapabilities(negotiated, plan.retryRequiredCapabilities))
        throw ProductError(QStringLiteral("This hosted service does not support saved-audio retry yet."));
    co_return negotiated;
}

bool HostedStreamingSession::offersRetryCapabilities(const std::optional<HostedWireProtocol> &protocol) const
{
    return offersCapabilities(protocol, m_retryRequiredCapabilities);
}

bool HostedStreamingSession::offersCapabilities(const std::optional<HostedWireProtocol> &protocol,
                                                const QStringList &required)
{
    // Without a protocol the result is false even for an empty list; with one, an empty list is
    // satisfied.
    return protocol && std::all_of(required.cbegin(), required.cend(), [&](const QString &capability) {
               return protocol->capabilities.contains(capability);
           });
}

QCoro::Task<void> HostedStreamingSession::requireProviderSelection(ConnectionPlan plan, CancellationToken cancellation)
{
    QCoro::Task<QStringList> asking = HostedProviderDiscovery::capabilities(plan.apiBase, *plan.transport, cancellation);
    const QStringList capabilities = co_await asking;
    if (!capabilities.contains(QStringLiteral("provider-selection")))
        throw ProductError(QStringLiteral(
            "This connection no longer supports choosing a provider. Choose Recommended in Transcription settings."));
}

QCoro::Task<void> HostedStreamingSession::throwUpgradeRefusal(ConnectionPlan plan, QString token,
                                                              HttpTransferError refusal, CancellationToken cancellation)
{
    // A status other than 401 explains itself. A 401, or a refusal without a status, leaves open
    // whether the token is at fault, so the same token is tried on an ordinary request.
    const std::optional<int> status = refusal.upgradeStatus();
    if (status && *status != 401)
        throw ProductError(upgradeRefusalSentence(*status));
    QCoro::Task<std::optional<CloudHTTPFailure>> checking = credentialRefusal(plan, token, cancellation);
    const std::optional<CloudHTTPFailure> refused = co_await checking;
    // A cancellation during the check takes precedence over the refusal.
    cancellation.throwIfCancelled();
    // With an observer in place the user reads that a renewal is needed. Otherwise the failure
    // itself is thrown, and endConnection() shows its description.
    if (refused && plan.transport->credentialRefusalObserver())
        throw ProductError(HostedStreamingFailureDiagnostic::renewalNeededSentence());
    // With nobody told to renew it, only a new sign-in replaces the credential.
    if (refused)
        throw *refused;
    // A refusal the service does not explain by the credential.
    throw refusal;
}

QString HostedStreamingSession::upgradeRefusalSentence(int status)
{
    // The order runs from the statuses with a meaning of their own to the general case: 403 and
    // 426 have fixed sentences, 503 takes the shared failure text, and 404 ends in the last line
    // with its number. throwUpgradeRefusal() does not pass 401.
    if (status == 403)
        return QStringLiteral("The hosted service refused to transcribe this recording (HTTP 403). Your captured audio "
                              "remains on this computer.");
    if (status == 426)
        return HostedStreamingFailureDiagnostic::sentence(HostedStreamingFailureDiagnostic::Code::unsupportedWireVersion);
    // The service's own answers to a request it cannot serve now.
    if (status == 429 || status >= 500)
        return CloudHTTPFailure(status, std::nullopt, false).description();
    return QStringLiteral("The hosted API request failed (HTTP %1).").arg(status);
}

QCoro::Task<std::optional<CloudHTTPFailure>> HostedStreamingSession::credentialRefusal(ConnectionPlan plan, QString token,
                                                                                      CancellationToken cancellation)
{
    // The account's usage: a small read that every signed-in account may make.
    HttpRequest request;
    request.url = QUrl(plan.apiBase.absoluteString() + QStringLiteral("account/usage"), QUrl::StrictMode);
    request.headers = {{QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()}};
    request.cancellation = cancellation;
    // Only an answer that refuses the credential yields a value. A successful answer is discarded,
    // and one such as HTTP 500 gives none, because neither shows that the token was refused.
    try {
        QCoro::Task<QByteArray> asking = CloudHTTP::send(std::move(request), *plan.transport, kUsageLimit);
        co_await asking;
    } catch (const CloudHTTPFailure &answer) {
        if (answer.refusesCredential())
            co_return answer;
    } catch (const HttpTransferError &) {
        // No answer: the refusal stays unexplained.
    } catch (const ProductError &) {
        // An answer over its limit says nothing of the credential either.
    }
    co_return std::nullopt;
}

void HostedStreamingSession::setAwaitingCredential(const std::weak_ptr<HostedStreamingSession> &weak, bool awaiting)
{
    const std::shared_ptr<HostedStreamingSession> session = alive(weak);
    const Lock locked(session->m_lock);
    session->m_awaitingCredential = awaiting;
}

QString HostedStreamingSession::unopenedStreamSentence() const
{
    // Separates a time limit that passed during the wait for the credential from one that passed
    // later, while connecting.
    if (m_awaitingCredential)
        return QStringLiteral(
            "The hosted sign-in did not answer in time. Your captured audio remains on this computer. Try again.");
    return QStringLiteral("The hosted provider did not connect in time. Try again.");
}

HostedSocketRequest HostedStreamingSession::upgradeRequest(const QString &token) const
{
    // The path is appended as plain text, so the base must already end in a slash: "/v1/" becomes
    // "/v1/transcription/stream".
    QUrl url(m_parts.apiBase.absoluteString() + QStringLiteral("transcription/stream"), QUrl::StrictMode);
    if (!url.isValid())
        throw ProductError(QStringLiteral("The hosted streaming address is invalid."));
    // Only https maps to the encrypted socket scheme; other schemes become ws.
    url.setScheme(url.scheme() == QStringLiteral("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    HostedSocketRequest request;
    request.url = url;
    request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
    request.extraCertificateAuthorities = m_transport->authoritiesFor(url);
    request.handshakeLimit = kUpgradeTimeout;
    // The same limit that receiveEvent() applies to a message it has received.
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
    // Without a negotiated protocol this is false, so the origin fields are sent only to a service
    // that announced them.
    const auto negotiatedWith = [&](const char *capability) {
        return negotiated && negotiated->capabilities.contains(QLatin1String(capability));
    };
    if (negotiatedWith("origin-station") && m_originStation)
        message.insert(QStringLiteral("originStation"), *m_originStation);
    if (negotiatedWith("origin-device-id") && m_parts.originDeviceID)
        message.insert(QStringLiteral("originDeviceId"), m_parts.originDeviceID->toString(QUuid::WithoutBraces).toLower());
    // Automatic detection is expressed by leaving the member out, not by sending "auto".
    if (configuration.language != QStringLiteral("auto"))
        message.insert(QStringLiteral("language"), configuration.language);
    // An empty model counts as no choice and is not sent.
    if (m_parts.model && !m_parts.model->isEmpty())
        message.insert(QStringLiteral("model"), *m_parts.model);
    if (m_parts.provider)
        message.insert(QStringLiteral("provider"), *m_parts.provider);
    if (negotiated)
        message = negotiated->addingStartFields(message);
    // Set after addingStartFields(), because inserting an existing key replaces its value and the
    // retry's capability list must be the one that stays. The capture ID serves as both session
    // and attempt ID, so a retry session must be configured with the attempt's ID.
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
    // The task is stored under the lock before its coroutine starts, so a session that ends in
    // between can still reach it through m_senderTask. Starting happens outside the lock, because
    // a QCoro task runs at once up to its first suspension.
    const auto sender = std::make_shared<HostedSessionTask>();
    {
        const Lock locked(m_lock);
        if (m_outcome)
            return;
        m_senderTask = sender;
    }
    sender->start(
        runSender(weak_from_this(), socket, m_signal, sender->token(), ProductWorkTicket(m_parts.backgroundWork)));
}

QCoro::Task<void> HostedStreamingSession::runSender(std::weak_ptr<HostedStreamingSession> weak,
                                                    std::shared_ptr<HostedSocket> socket,
                                                    std::shared_ptr<HostedSenderSignal> signal,
                                                    CancellationToken cancellation, ProductWorkTicket ticket)
{
    // The arguments live in this coroutine's frame, so the loop needs no living session to keep
    // its socket and signal.
    QCoro::Task<void> sending = sendLoop(std::move(weak), std::move(socket), std::move(signal), cancellation);
    co_await sending;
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
    // Binary messages are refused as well: events are JSON text only.
    if (message->kind != HostedSocketMessage::Kind::text || message->data.size() > kMaximumEventBytes)
        throw invalidEvent();
    QJsonParseError parsing;
    // Broken JSON and well-formed JSON of the wrong shape end differently: truncated text throws
    // JsonError, which endConnection() shows as an interruption, while an array such as [1] is
    // reported as an invalid event.
    const QJsonDocument document = QJsonDocument::fromJson(message->data, &parsing);
    if (parsing.error != QJsonParseError::NoError)
        throw JsonError(parsing.errorString());
    if (!document.isObject())
        throw invalidEvent();
    co_return document.object();
}
