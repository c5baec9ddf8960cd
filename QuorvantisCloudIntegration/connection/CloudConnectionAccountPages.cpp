// SPDX-License-Identifier: GPL-3.0-or-later
// What the account shows of itself: its page at the broker and its hosted usage.
#include "CloudConnectionController.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductError.h>

namespace {

// Answers two questions about the signed-in account for a given API base: the address of its page
// and its usage figures. Both coroutines note the generation and check the context before their
// first wait, then repeat those checks after each co_await, because the sign-in may have changed
// or the controller may be gone by then. Usage first obtains tokens, then sends the request, and
// parses the answer only once the checks have passed again.
constexpr qint64 kUsageLimit = 16384;

} // namespace

QCoro::Task<QUrl> CloudConnectionController::accountURL(QString apiBase, CancellationToken cancellation)
{
    Q_ASSERT(isMainThread());
    cancellation.throwIfCancelled();
    const QPointer<CloudConnectionController> self(this);
    // Compared again after the wait: a result obtained for an earlier generation must not be
    // returned as the current one's.
    const quint64 generation = m_generation;
    const APIBase base(apiBase);
    requireContext(base);

    QCoro::Task<CloudAuthConfiguration> configuring = configuration(base, false, cancellation);
    const CloudAuthConfiguration signInConfiguration = co_await std::move(configuring);
    // The controller is reached through resumed() and the QPointer, not through this, which may be
    // dangling after a suspension.
    const CloudConnectionController &controller = resumed(self, cancellation);
    controller.requireGeneration(generation);
    controller.requireContext(base);
    co_return signInConfiguration.accountURL(base);
}

QCoro::Task<ProductAccountUsage> CloudConnectionController::accountUsage(QString apiBase, QString accountID,
                                                                         CancellationToken cancellation)
{
    Q_ASSERT(isMainThread());
    cancellation.throwIfCancelled();
    const QPointer<CloudConnectionController> self(this);
    const quint64 generation = m_generation;
    const APIBase base(apiBase);
    requireContext(base);

    // A session whose renewal never came back still reads its usage while its token lasts.
    QCoro::Task<CloudTokens> obtaining = validTokens(apiBase, true, std::nullopt, cancellation);
    const CloudTokens tokens = co_await std::move(obtaining);
    CloudConnectionController &controller = resumed(self, cancellation);
    controller.requireGeneration(generation);
    controller.requireContext(base);

    HttpRequest request;
    // The path is appended without a separator, so the base's text has to end in a slash: a base
    // ending in "/v1/" gives "/v1/account/usage".
    request.url = QUrl(base.absoluteString() + QStringLiteral("account/usage"), QUrl::StrictMode);
    request.headers = {{"Authorization", "Bearer " + tokens.accessToken.toUtf8()}};
    request.cancellation = cancellation;
    QCoro::Task<QByteArray> sending = CloudHTTP::send(std::move(request), *controller.m_transport, kUsageLimit);
    const QByteArray body = co_await std::move(sending);
    // Checked before the body is parsed, so that an answer arriving after a change of account or
    // connection is dropped whatever it says.
    resumed(self, cancellation).requireGeneration(generation);
    self->requireContext(base);

    const QJsonObject answer = json::parseObject(body);
    const QString answeredAccount = json::requireString(answer, QStringLiteral("accountId"));
    const ProductAccountUsage usage = ProductAccountUsage::fromJson(json::requireObject(answer, QStringLiteral("usage")));
    // The answer names its own account. Figures for any account but the one asked about are
    // refused, even when they are well formed.
    if (answeredAccount != accountID)
        throw ProductError(QStringLiteral("Cloud usage is unavailable."));
    co_return usage.validated();
}
