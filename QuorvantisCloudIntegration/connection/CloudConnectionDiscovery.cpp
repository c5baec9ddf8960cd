// SPDX-License-Identifier: GPL-3.0-or-later
// The broker's sign-in configuration: asked for at "auth/config" of the API base and kept per base.
#include "CloudConnectionController.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductIdentity.h>

#include <QUrlQuery>

namespace {

// Obtains the broker's sign-in configuration for an API base and remembers it with an expiry time.
// configuration() is the way in: it answers from m_configurations when the entry is unexpired or
// the caller's access is still valid, and otherwise hands over to discover(). That sends the
// request, confirms after the wait that the context has not changed, validates the reply against
// the base and the product flavor, and only then fills the cache. The limit caps the reply
// discover() accepts.
constexpr qint64 kConfigurationLimit = 65536;

// A GET without credentials, headers or body, naming this build's client.
HttpRequest configurationRequest(const APIBase &base, const CancellationToken &cancellation)
{
    QUrl url(base.absoluteString() + QStringLiteral("auth/config"), QUrl::StrictMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client"), CloudAuthConfiguration::clientID(ProductIdentity::flavor));
    url.setQuery(query);
    HttpRequest request;
    request.url = url;
    request.cancellation = cancellation;
    return request;
}

} // namespace

QCoro::Task<CloudAuthConfiguration> CloudConnectionController::discover(QString apiBase, CancellationToken cancellation)
{
    Q_ASSERT(isMainThread());
    const QPointer<CloudConnectionController> self(this);
    const quint64 generation = m_generation;
    const APIBase base(apiBase);
    // A request of a context that is no longer active; with no context yet, any base may ask.
    if (m_connection && m_connection->api != base.absoluteString())
        throw CancellationError();

    QCoro::Task<QByteArray> sending =
        CloudHTTP::send(configurationRequest(base, cancellation), *m_transport, kConfigurationLimit);
    const QByteArray body = co_await std::move(sending);
    // The controller may have been destroyed or moved to another context during the wait, so
    // members are reached through this reference and the generation is compared before the reply
    // can enter the cache.
    CloudConnectionController &controller = resumed(self, cancellation);
    controller.requireGeneration(generation);

    // Parsing and validation come before the insertion, so a reply that fails either one throws
    // and leaves an earlier entry in place.
    const CloudAuthConfiguration configuration =
        CloudAuthConfiguration::fromJson(json::parseObject(body)).validated(base, ProductIdentity::flavor);
    controller.m_configurations.insert_or_assign(
        base.absoluteString(),
        CachedConfiguration {configuration, controller.m_scheduler.clock().now() + controller.m_discoveryLifetime});
    co_return configuration;
}

QCoro::Task<CloudAuthConfiguration> CloudConnectionController::configuration(APIBase base, bool validAccess,
                                                                             CancellationToken cancellation)
{
    Q_ASSERT(isMainThread());
    const QString key = base.absoluteString();
    const auto cached = m_configurations.find(key);
    // An expired entry is still good for a caller that need not renew; one about to renew gets a
    // fresh configuration instead.
    if (cached != m_configurations.end()
        && (validAccess || cached->second.expires > m_scheduler.clock().now())) {
        const CloudAuthConfiguration value = cached->second.value;
        co_return value;
    }
    QCoro::Task<CloudAuthConfiguration> discovering = discover(key, std::move(cancellation));
    const CloudAuthConfiguration discovered = co_await std::move(discovering);
    co_return discovered;
}
