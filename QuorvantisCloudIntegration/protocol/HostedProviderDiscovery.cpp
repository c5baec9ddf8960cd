// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedProviderDiscovery.h"

#include "HostedJsonBody.h"
#include "HostedWireProtocol.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/APIBase.h>

#include <memory>
#include <optional>

namespace {

// Gets a hosted API's provider catalog with two requests in sequence: the version document for its
// capabilities, then the provider list, which is validated against them. Both go through one
// session, either lent by the caller or owned by the running fetch. capabilities() can also be
// used alone with a session of the caller's.
constexpr qint64 kDiscoveryLimit = 65536;

// A GET of `path` under the API base, with the caller's defaults and no headers.
HttpRequest discoveryRequest(const APIBase &api, const QString &path, const CancellationToken &cancellation)
{
    HttpRequest request;
    // The path is joined without a separator, so the base text has to end in its own slash. In
    // strict mode a malformed address gives an invalid QUrl instead of a repaired one.
    request.url = QUrl(api.absoluteString() + path, QUrl::StrictMode);
    request.cancellation = cancellation;
    return request;
}

// The session a fetch made for itself: invalidated, whatever is outstanding on it stopped, when the
// fetch ends in any way.
class DiscoveryOwnSession {
public:
    explicit DiscoveryOwnSession(std::unique_ptr<CloudHTTPSession> session)
        : m_session(std::move(session))
    {
    }
    DiscoveryOwnSession(const DiscoveryOwnSession &) = delete;
    DiscoveryOwnSession &operator=(const DiscoveryOwnSession &) = delete;
    ~DiscoveryOwnSession()
    {
        // Null when the caller lent a transport, which must stay usable after the fetch.
        if (m_session)
            m_session->invalidate();
    }

    CloudHTTPSession *get() const { return m_session.get(); }

private:
    std::unique_ptr<CloudHTTPSession> m_session;
};

} // namespace

QCoro::Task<HostedProviderCatalog> HostedProviderDiscovery::fetch(QString apiBase, CloudHTTPSession *transport,
                                                                  Scheduler &scheduler, CancellationToken cancellation,
                                                                  QList<QSslCertificate> loopbackAuthorities)
{
    // Declared before the request tasks, so it is destroyed after them; it lives in the coroutine
    // frame, so destroying a suspended fetch invalidates the session too. With a lent transport,
    // loopbackAuthorities has no effect.
    const DiscoveryOwnSession own(transport ? std::unique_ptr<CloudHTTPSession>() : CloudHTTP::session(scheduler, std::move(loopbackAuthorities)));
    CloudHTTPSession &session = transport ? *transport : *own.get();
    const APIBase api(apiBase);

    QCoro::Task<QStringList> asking = capabilities(api, session, cancellation);
    const QStringList advertised = co_await std::move(asking);
    // Catches a cancellation that came too late to stop the first request, before the second is
    // sent.
    cancellation.throwIfCancelled();
    QCoro::Task<QByteArray> listing =
        CloudHTTP::send(discoveryRequest(api, QStringLiteral("providers"), cancellation), session, kDiscoveryLimit);
    const QByteArray body = co_await std::move(listing);
    cancellation.throwIfCancelled();

    const HostedProviderCatalog catalog = HostedProviderCatalog::fromJson(json::parseObject(body));
    // Three bools in a row: their order must match validated()'s parameters, as a swap would still
    // compile.
    co_return catalog.validated(advertised.contains(QStringLiteral("provider-selection")),
                                advertised.contains(QStringLiteral("saved-audio-file-transcription")),
                                advertised.contains(QStringLiteral("saved-audio-retranscribe")));
}

// `transport` is held by reference across the suspension, so the caller must keep the session
// alive until the task ends.
QCoro::Task<QStringList> HostedProviderDiscovery::capabilities(APIBase api, CloudHTTPSession &transport,
                                                               CancellationToken cancellation)
{
    QCoro::Task<QByteArray> versioning =
        CloudHTTP::send(discoveryRequest(api, QStringLiteral("version"), cancellation), transport, kDiscoveryLimit);
    const QByteArray body = co_await std::move(versioning);
    // metadata() gives no protocol when the document has neither protocol member, which becomes an
    // empty list; malformed metadata throws instead.
    const std::optional<HostedWireProtocol> advertised = HostedWireProtocol::metadata(
        hostedJsonObject(body, QStringLiteral("The hosted API returned invalid version metadata.")));
    co_return advertised ? advertised->capabilities : QStringList();
}
