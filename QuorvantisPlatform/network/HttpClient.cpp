// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpClient.h"

#include "HttpTransferError.h"
#include "LoopbackHost.h"
#include "OneShotBody.h"
#include "ReplyBodyCap.h"

#include <QuorvantisFoundation/Scheduler.h>

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <qcoronetworkreply.h>

namespace {

// The largest read buffer of a capped reply; a smaller cap gets a buffer of the cap and one byte.
constexpr qint64 kCappedReadBufferBytes = 64 * 1024;

// Stores no cookie and sends none.
class NoCookieJar final : public QNetworkCookieJar {
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

QNetworkRequest networkRequestFor(const HttpRequest &request)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                request.allowsRedirect ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                       : QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Asked for explicitly, so that no compressed body is requested or silently inflated and the
    // size cap counts the bytes that actually arrive.
    networkRequest.setRawHeader("Accept-Encoding", "identity");
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    if (!request.extraCertificateAuthorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(request.extraCertificateAuthorities);
        networkRequest.setSslConfiguration(tls);
    }
    return networkRequest;
}

// What went wrong with the network, from Qt's code for it. Qt tells a name that does not resolve
// and a failed name service apart only in its error text: both are HostNotFoundError.
HttpTransferError::Condition httpClientConditionOf(QNetworkReply::NetworkError error)
{
    using Condition = HttpTransferError::Condition;
    switch (error) {
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return Condition::notConnected;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError:   // closed before any answer, and not sent again
        return Condition::connectionLost;
    case QNetworkReply::HostNotFoundError:
        return Condition::hostNotFound;
    case QNetworkReply::ConnectionRefusedError:
        return Condition::cannotConnect;
    case QNetworkReply::SslHandshakeFailedError:
        return Condition::secureConnection;
    default:
        return Condition::other;
    }
}

bool isIdempotent(const QByteArray &method)
{
    static const QByteArrayList idempotent = {"GET", "HEAD", "PUT", "DELETE", "OPTIONS"};
    return idempotent.contains(method);
}

// Whether `reply`, which Qt ended as complete, brought fewer body bytes than its Content-Length:
// Qt 6.4 may finish a reply whose connection closed before its length without an error, when the
// close is seen by its read before its disconnect handling. Bodies are never inflated here (the
// request names its Accept-Encoding), so `received` counts the bytes the length counts, whatever
// the Content-Encoding. The answer to a HEAD has no body whatever its length says, nor has a 204
// or a 304.
bool endedBeforeItsLength(const QNetworkReply &reply, const QByteArray &method, int status, qint64 received)
{
    if (method == "HEAD" || status == 204 || status == 304)
        return false;
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && received < length.toLongLong();
}

// Starts `request`; one that is not idempotent is never sent a second time (see OneShotBody).
QNetworkReply *send(QNetworkAccessManager &manager, const HttpRequest &request)
{
    QNetworkRequest networkRequest = networkRequestFor(request);
    if (request.bodyDevice) {
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, request.bodyDevice->size());
        networkRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        return manager.sendCustomRequest(networkRequest, request.method, request.bodyDevice.get());
    }
    // Named as what it is, so that Qt reads no body after the head whatever its length says.
    if (request.method == "HEAD")
        return manager.head(networkRequest);
    if (isIdempotent(request.method))
        return manager.sendCustomRequest(networkRequest, request.method, request.body);
    networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
    networkRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto *body = new OneShotBody(request.body);
    QNetworkReply *reply = manager.sendCustomRequest(networkRequest, request.method, body);
    body->setParent(reply);
    return reply;
}

// The connections of one request. Each request has its own: Qt 6.4 leaves the connection of a
// reply stopped while its read buffer was full open and never reads it again, so that a shared
// manager, with six connections to a server, would hang every request after the sixth such stop.
// A transfer ends inside its reply's own signals, and the caller may then drop the client at once:
// the manager, which deletes its replies and closes its connections with it, goes only once
// control is back in the event loop.
std::shared_ptr<QNetworkAccessManager> newManager()
{
    std::shared_ptr<QNetworkAccessManager> manager(new QNetworkAccessManager,
                                                   [](QNetworkAccessManager *manager) { manager->deleteLater(); });
    manager->setProxy(QNetworkProxy::NoProxy);
    manager->setCookieJar(new NoCookieJar);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return manager;
}

// One request on `manager`, which the frame keeps alive until the reply is done with.
QCoro::Task<HttpReply> transfer(std::shared_ptr<QNetworkAccessManager> manager, Scheduler &scheduler,
                                CancellationToken clientCancellation, HttpRequest request)
{
    enum class Stop { none, timedOut, oversized, declaredOversized, cancelled, redirectRefused, stoppedByReceiver };
    Stop stop = Stop::none;
    QByteArray body;
    // Every body byte taken in, handed to a receiver or collected.
    qint64 received = 0;
    QNetworkReply *reply = send(*manager, request);
    ReplyBodyCap cap(request.maximumReplyBytes);
    // Stops are queued, never run inside the callbacks below, which may hold locks or be inside
    // the reply's own signals; the first reason is the one reported.
    const auto stopWith = [&stop, reply](Stop reason) {
        if (stop == Stop::none)
            stop = reason;
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    // The inactivity limit starts again whenever something moves.
    const std::chrono::milliseconds idleTimeout = request.idleTimeout.value_or(request.timeout);
    ScheduledTimer idleLimit;
    const auto moved = [&] { idleLimit = scheduler.schedule(idleTimeout, [&] { stopWith(Stop::timedOut); }); };
    moved();
    const auto collect = [&] {
        // Nothing more is read once stopped; an aborted reply is closed and has nothing to read.
        if (stop != Stop::none || !reply->isOpen())
            return;
        const QByteArray arrived = cap.take(*reply);
        if (arrived.isEmpty())
            return;
        received += arrived.size();
        moved();
        if (cap.isPassed()) {
            stopWith(Stop::oversized);
            return;
        }
        if (!request.receiveBody) {
            body += arrived;
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const HttpReplyHead head{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                 length.isValid() ? length.toLongLong() : -1, reply->rawHeaderPairs()};
        if (!request.receiveBody(head, arrived))
            stopWith(Stop::stoppedByReceiver);
    };
    // Set once the request's worker has started, as it starts connecting (every request has a
    // connection of its own): Qt 6.4 drops a size set before.
    if (cap.isCapped()) {
        QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, [reply, &cap] {
            reply->setReadBufferSize(cap.readBufferSize(kCappedReadBufferBytes));
        });
    }
    QObject::connect(reply, &QNetworkReply::readyRead, reply, collect);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, moved);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        moved();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (request.refusesDeclaredOversize && length.isValid() && length.toLongLong() > request.maximumReplyBytes)
            stopWith(Stop::declaredOversized);
    });
    if (request.allowsRedirect) {
        QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl &target) {
            if (stop == Stop::none && request.allowsRedirect(target))
                Q_EMIT reply->redirectAllowed();
            else
                stopWith(Stop::redirectRefused);
        });
    }
    // Whether the TLS handshake of an https request completed (every request has a connection of
    // its own).
    bool encrypted = false;
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [&encrypted] { encrypted = true; });
    ScheduledTimer limit = scheduler.schedule(request.timeout, [&] { stopWith(Stop::timedOut); });
    CancellationRegistration clientRegistration = clientCancellation.onCancel([&] { stopWith(Stop::cancelled); });
    CancellationRegistration requestRegistration = request.cancellation.onCancel([&] { stopWith(Stop::cancelled); });

    co_await reply;

    collect();
    limit.cancel();
    idleLimit.cancel();
    clientRegistration.reset();
    requestRegistration.reset();
    reply->disconnect();
    reply->deleteLater();

    switch (stop) {
    case Stop::cancelled:
        throw CancellationError();
    case Stop::timedOut:
        throw HttpTransferError(HttpTransferError::Case::timedOut);
    case Stop::oversized:
        throw HttpTransferError(HttpTransferError::Case::oversized);
    case Stop::declaredOversized:
        throw HttpTransferError(HttpTransferError::Case::declaredOversized);
    case Stop::redirectRefused:
        throw HttpTransferError(HttpTransferError::Case::redirectRefused);
    case Stop::stoppedByReceiver:
        throw HttpTransferError(HttpTransferError::Case::stoppedByReceiver);
    case Stop::none:
        break;
    }
    // Errors below 100 are of the connection (those above only restate a status): a reply cut off
    // by one is not a reply, even when its status had arrived.
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::TimeoutError)
        throw HttpTransferError(HttpTransferError::Case::timedOut);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (error == QNetworkReply::NoError || error >= 100)) {
        if (endedBeforeItsLength(*reply, request.method, status.toInt(), received))
            throw HttpTransferError(HttpTransferError::Case::network, HttpTransferError::Condition::connectionLost);
        co_return HttpReply{status.toInt(), body, reply->rawHeaderPairs()};
    }
    HttpTransferError::Condition condition = httpClientConditionOf(error);
    // A server that closes the connection during the TLS handshake, as one may for a name it has
    // no certificate for, refused the secure connection: nothing was sent, and nothing was lost.
    if (condition == HttpTransferError::Condition::connectionLost && request.url.scheme() == QLatin1String("https")
        && !encrypted)
        condition = HttpTransferError::Condition::secureConnection;
    throw HttpTransferError(HttpTransferError::Case::network, condition);
}

} // namespace

HttpClient::HttpClient(Scheduler &scheduler)
    : m_scheduler(scheduler)
{
}

HttpClient::~HttpClient()
{
    cancel();
}

QCoro::Task<HttpReply> HttpClient::send(HttpRequest request)
{
    if (m_cancellation.token().isCancelled() || request.cancellation.isCancelled())
        throw CancellationError();
    if (m_closed)
        throw HttpTransferError(HttpTransferError::Case::closed);
    if (request.loopbackOnly && !isLoopbackAddress(request.url))
        throw HttpTransferError(HttpTransferError::Case::notLoopback);
    // Nothing of the client is touched after this point: it may be gone when the reply arrives.
    QCoro::Task<HttpReply> transferred = transfer(newManager(), m_scheduler, m_cancellation.token(), std::move(request));
    HttpReply reply = co_await std::move(transferred);
    co_return reply;
}

void HttpClient::close()
{
    m_closed = true;
}

void HttpClient::cancel()
{
    m_closed = true;
    m_cancellation.cancel();
}
