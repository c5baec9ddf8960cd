// SPDX-License-Identifier: GPL-3.0-or-later
// The token endpoint: a form in, a fresh session record out.
#include "CloudConnectionController.h"

#include <QuorvantisCloudIntegration/auth/CloudTokenResponse.h>
#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductIdentity.h>

namespace {

// Turns a form into a session record by posting it to the configuration's token endpoint and
// checking the reply. Nothing is saved here: the caller stores the record and compares the
// generation, as renew() does. The limit caps the size of the reply accepted.
constexpr qint64 kTokenLimit = 65536;

} // namespace

QCoro::Task<CloudTokens> CloudConnectionController::exchange(CloudAuthConfiguration configuration,
                                                             QMap<QString, QString> form, CancellationToken cancellation)
{
    Q_ASSERT(isMainThread());
    const QPointer<CloudConnectionController> self(this);
    const QUrl tokenEndpoint(configuration.tokenEndpoint, QUrl::StrictMode);
    HttpRequest request;
    request.url = tokenEndpoint;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = CloudHTTP::form(form);
    request.cancellation = cancellation;

    QCoro::Task<QByteArray> sending = CloudHTTP::send(std::move(request), *m_transport, kTokenLimit, tokenEndpoint);
    const QByteArray body = co_await std::move(sending);
    // The clock belongs to the controller, which may be gone after the wait, so this check has to
    // precede the use of currentDate() below.
    const CloudConnectionController &controller = resumed(self, cancellation);

    const CloudTokenResponse response = CloudTokenResponse::fromJson(json::parseObject(body)).checked();
    const APIBase base(configuration.apiBase);
    // Expiry is counted from the local clock as the reply is handled: an expiresIn of 3600 at
    // second 1000 gives 4600. The account stays empty because the reply is not used to establish
    // one; renew() carries it over from the old record.
    co_return CloudTokens {
        .schemaVersion = 1,
        .authProtocol = CloudAuthConfiguration::protocolName(),
        .flavor = ProductIdentity::flavor.rawValue(),
        .apiBase = base.absoluteString(),
        .accessToken = response.accessToken,
        .refreshToken = response.refreshToken,
        .expiresAt = ReferenceDate {controller.currentDate().secondsSinceReferenceDate + response.expiresIn},
        .refreshState = RefreshState::ready,
        .configuration = configuration,
        .verifiedAccount = std::nullopt,
    };
}
