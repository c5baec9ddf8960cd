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
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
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
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    return networkRequest;
}

// One request on `manager`, which the frame keeps alive until the reply is done with.
QCoro::Task<HttpReply> transfer(std::shared_ptr<QNetworkAccessManager> manager, Scheduler &scheduler,
                                CancellationToken cancellation, HttpRequest request)
{
    enum class Stop { none, timedOut, oversized, cancelled };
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
    const auto collect = [&] {
        const QByteArray arrived = reply->readAll();
        if (stop != Stop::none)
            return;
        body += arrived;
        if (body.size() > request.maximumReplyBytes)
            stopWith(Stop::oversized);
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, collect);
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
    case Stop::none:
        break;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        co_return HttpReply{status.toInt(), body};
    // Without a status, the only abort not of our making is the inactivity limit.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        throw HttpTransferError(HttpTransferError::Case::timedOut);
    throw HttpTransferError(HttpTransferError::Case::network, reply->errorString());
}

} // namespace

HttpClient::HttpClient(Scheduler &scheduler)
    : m_scheduler(scheduler)
    , m_manager(std::make_shared<QNetworkAccessManager>())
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
