// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloudHTTPSession.h"

namespace {

bool isLoopbackHost(const QUrl &url)
{
    const QString host = url.host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
}

} // namespace

CloudHTTPSession::CloudHTTPSession(Scheduler &scheduler, QList<QSslCertificate> loopbackAuthorities, Limits limits)
    : m_client(scheduler)
    , m_loopbackAuthorities(std::move(loopbackAuthorities))
    , m_limits(limits)
{
}

HttpRequest CloudHTTPSession::prepared(HttpRequest request, qint64 limit) const
{
    request.idleTimeout = m_limits.idle;
    request.timeout = m_limits.total;
    request.maximumReplyBytes = limit;
    request.refusesDeclaredOversize = true;
    request.extraCertificateAuthorities = authoritiesFor(request.url);
    return request;
}

QList<QSslCertificate> CloudHTTPSession::authoritiesFor(const QUrl &url) const
{
    return isLoopbackHost(url) ? m_loopbackAuthorities : QList<QSslCertificate>();
}
