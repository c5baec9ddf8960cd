// SPDX-License-Identifier: GPL-3.0-or-later
// The account bootstrap: who the tokens sign in, and which wire protocol the API speaks.
#include "CloudConnectionController.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisProduct/model/APIBase.h>

namespace {

constexpr qint64 kBootstrapLimit = 262144;

// The signed-in account of a bootstrap answer: "account" with "id" and "displayName", and an
// "email" that may be missing or null. Throws JsonError otherwise.
ProductAccount bootstrappedAccount(const QByteArray &body)
{
    const QJsonObject account = json::requireObject(json::parseObject(body), QStringLiteral("account"));
    return ProductAccount {
        .id = json::requireString(account, QStringLiteral("id")),
        .name = json::requireString(account, QStringLiteral("displayName")),
        .email = json::optionalString(account, QStringLiteral("email")),
        .isSignedIn = true,
        .isOfflineProfile = false,
    };
}

} // namespace

QCoro::Task<ProductAccount> CloudConnectionController::bootstrap(APIBase base, CloudTokens tokens, quint64 generation,
                                                                 CancellationToken cancellation)
{
    Q_ASSERT(isMainThread());
    const QPointer<CloudConnectionController> self(this);
    HttpRequest request;
    request.url = QUrl(base.absoluteString() + QStringLiteral("account/bootstrap"), QUrl::StrictMode);
    request.method = "POST";
    request.headers = {
        {"Authorization", "Bearer " + tokens.accessToken.toUtf8()},
        {"Content-Type", "application/json"},
    };
    request.body = "{}";
    request.cancellation = cancellation;

    QCoro::Task<QByteArray> sending = CloudHTTP::send(std::move(request), *m_transport, kBootstrapLimit);
    const QByteArray body = co_await std::move(sending);
    CloudConnectionController &controller = resumed(self, cancellation);
    controller.requireGeneration(generation);

    const ProductAccount account = bootstrappedAccount(body);
    controller.m_wireCache.record(body, base);
    co_return account;
}
