// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloudHTTPSession.h"

#include <QuorvantisPlatform/network/LoopbackHost.h>

// Holds one transport with its limits and extra certificate authorities, and stamps them on a
// request before it is sent. A request has to pass through prepared() first, since the client
// itself is not given these settings.
CloudHTTPSession::CloudHTTPSession(Scheduler &scheduler, QList<QSslCertificate> loopbackAuthorities, Limits limits)
    : m_client(scheduler)
    , m_loopbackAuthorities(std::move(loopbackAuthorities))
    , m_limits(limits)
{
}

HttpRequest CloudHTTPSession::prepared(HttpRequest request, qint64 limit) const
{
    request.idleTimeout = m_limits.idle;
    // Both time limits replace whatever the caller had set in the request.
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
