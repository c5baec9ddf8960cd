// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloudTokenResponse.h"

#include "CloudAuthConfiguration.h"
#include "CloudTokens.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QSet>
#include <QStringList>

#include <cmath>

namespace {

// The longest access-token lifetime the client accepts.
constexpr double kLongestLifetime = 300;

// Order and extra spaces do not matter, and a scope given twice counts once. "recordings/write
// offline_access recordings/read" passes, while leaving one out or adding a fourth fails.
bool hasRequiredScopes(const QString &scope)
{
    const QStringList granted = scope.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QSet<QString>(granted.cbegin(), granted.cend()) == CloudAuthConfiguration::requiredScopes();
}

} // namespace

// Checks presence and type only, so a negative lifetime or an empty token gets through here and is
// refused by checked().
CloudTokenResponse CloudTokenResponse::fromJson(const QJsonObject &object)
{
    return CloudTokenResponse {
        .authProtocol = json::requireString(object, QStringLiteral("authProtocol")),
        .accessToken = json::requireString(object, QStringLiteral("access_token")),
        .refreshToken = json::requireString(object, QStringLiteral("refresh_token")),
        .expiresIn = json::requireDouble(object, QStringLiteral("expires_in")),
        .tokenType = json::requireString(object, QStringLiteral("token_type")),
        .scope = json::requireString(object, QStringLiteral("scope")),
    };
}

const CloudTokenResponse &CloudTokenResponse::checked() const
{
    // The lifetime must lie in the range above 0 up to and including 300: 300 and 0.5 pass, 0 and
    // 300.5 do not.
    const bool compatible = authProtocol == CloudAuthConfiguration::protocolName()
        && tokenType.toLower() == QLatin1String("bearer") && CloudTokens::validOpaque(accessToken)
        && CloudTokens::validOpaque(refreshToken) && std::isfinite(expiresIn) && expiresIn > 0
        && expiresIn <= kLongestLifetime && hasRequiredScopes(scope);
    if (!compatible)
        throw ProductError(QStringLiteral("The sign-in service returned incompatible credentials."));
    // A reference to this object and not a copy, so it must not be kept longer than the response.
    // Calling checked() on a temporary and storing the reference would leave it dangling.
    return *this;
}
