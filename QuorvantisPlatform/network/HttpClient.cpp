// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpClient.h"

#include "HttpTransferError.h"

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

// Stores no cookie and sends none.
class NoCookieJar final : public QNetworkCookieJar {
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

bool isLoopbackHost(const QUrl &url)
{
    const QString host = url.host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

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
    // The inactivity limit; the whole-request limit is a timer of its own.
    networkRequest.setTransferTimeout(int(request.idleTimeout.value_or(request.timeout).count()));
    if (!request.extraCertificateAuthorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(request.extraCertificateAuthorities);
        networkRequest.setSslConfiguration(tls);
    }
    return networkRequest;
}

// One request on `manager`, which the frame keeps alive until the reply is done with.
QCoro::Task<HttpReply> transfer(std::shared_ptr<QNetworkAccessManager> manager, Scheduler &scheduler,
                                CancellationToken cancellation, HttpRequest request)
{
    enum class Stop { none, timedOut, oversized, cancelled, redirectRefused, stoppedByReceiver };
    Stop stop = Stop::none;
    QByteArray body;
    QNetworkReply *reply = manager->sendCustomRequest(networkRequestFor(request), request.method, request.body);
    // Stops are queued, never run inside the callbacks below, which may hold locks or be inside
    // the reply's own signals; the first reason is the one reported.
    const auto stopWith = [&stop, reply](Stop reason) {
        if (stop == Stop::none)
            stop = reason;
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    qint64 received = 0;
    const auto collect = [&] {
        // An aborted reply is closed and has nothing more to read.
        const QByteArray arrived = reply->isOpen() ? reply->readAll() : QByteArray();
        if (stop != Stop::none || arrived.isEmpty())
            return;
        received += arrived.size();
        if (received > request.maximumReplyBytes) {
            stopWith(Stop::oversized);
            return;
        }
        if (!request.receiveBody) {
            body += arrived;
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const HttpReplyHead head{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                 length.isValid() ? length.toLongLong() : -1};
        if (!request.receiveBody(head, arrived))
            stopWith(Stop::stoppedByReceiver);
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, collect);
    if (request.allowsRedirect) {
        QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl &target) {
            if (stop == Stop::none && request.allowsRedirect(target))
                Q_EMIT reply->redirectAllowed();
            else
                stopWith(Stop::redirectRefused);
        });
    }
    ScheduledTimer limit = scheduler.schedule(request.timeout, [&] { stopWith(Stop::timedOut); });
    CancellationRegistration registration = cancellation.onCancel([&] { stopWith(Stop::cancelled); });

    co_await reply;

    collect();
    limit.cancel();
    registration.reset();
    reply->disconnect();
    reply->deleteLater();

    switch (stop) {
    case Stop::cancelled:
        throw CancellationError();
    case Stop::timedOut:
        throw HttpTransferError(HttpTransferError::Case::timedOut);
    case Stop::oversized:
        throw HttpTransferError(HttpTransferError::Case::oversized);
    case Stop::redirectRefused:
        throw HttpTransferError(HttpTransferError::Case::redirectRefused);
    case Stop::stoppedByReceiver:
        throw HttpTransferError(HttpTransferError::Case::stoppedByReceiver);
    case Stop::none:
        break;
    }
    // Errors below 100 are of the connection (those above only restate a status): a reply cut off
    // by one is not a reply, even when its status had arrived. The only abort not of our making
    // is the inactivity limit.
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError)
        throw HttpTransferError(HttpTransferError::Case::timedOut);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (error == QNetworkReply::NoError || error >= 100))
        co_return HttpReply{status.toInt(), body, reply->rawHeaderPairs()};
    throw HttpTransferError(HttpTransferError::Case::network, reply->errorString());
}

} // namespace

HttpClient::HttpClient(Scheduler &scheduler)
    : m_scheduler(scheduler)
    // A transfer ends inside its reply's own signals, and the caller may then drop the client at
    // once: the manager, which deletes its replies with it, goes only once control is back in the
    // event loop.
    , m_manager(new QNetworkAccessManager, [](QNetworkAccessManager *manager) { manager->deleteLater(); })
{
    m_manager->setProxy(QNetworkProxy::NoProxy);
    m_manager->setCookieJar(new NoCookieJar);
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient()
{
    cancel();
}

QCoro::Task<HttpReply> HttpClient::send(HttpRequest request)
{
    if (m_cancellation.token().isCancelled())
        throw CancellationError();
    if (m_closed)
        throw HttpTransferError(HttpTransferError::Case::closed);
    if (request.loopbackOnly && !isLoopbackHost(request.url))
        throw HttpTransferError(HttpTransferError::Case::notLoopback);
    // Nothing of the client is touched after this point: it may be gone when the reply arrives.
    QCoro::Task<HttpReply> transferred = transfer(m_manager, m_scheduler, m_cancellation.token(), std::move(request));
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
