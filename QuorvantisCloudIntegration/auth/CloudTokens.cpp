// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloudTokens.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductIdentity.h>

#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace {

// Turns a signed-in session into the bytes the vault stores and back, and decides whether a loaded
// record may be used. Encoding goes through toJson(), and decoding through fromJson(), which
// checks the shape of the record but not its meaning. validated() must therefore follow decode()
// before the tokens are used. It compares the record with the running build, the API base, the
// caller's current configuration and the time. namespaceFor() builds the name a record is kept
// under.
const QString kSchemaVersionKey = QStringLiteral("schemaVersion");
const QString kCloudTokensAuthProtocolKey = QStringLiteral("authProtocol");
const QString kFlavorKey = QStringLiteral("flavor");
const QString kCloudTokensApiBaseKey = QStringLiteral("apiBase");
const QString kAccessTokenKey = QStringLiteral("accessToken");
const QString kRefreshTokenKey = QStringLiteral("refreshToken");
const QString kExpiresAtKey = QStringLiteral("expiresAt");
const QString kRefreshStateKey = QStringLiteral("refreshState");
const QString kConfigurationKey = QStringLiteral("configuration");
const QString kVerifiedAccountKey = QStringLiteral("verifiedAccount");

// validated() refuses a record with any other number, although fromJson() still reads it. The
// default of CloudTokens::schemaVersion has to change together with this, or new records would
// fail their own check.
constexpr qint64 kSchemaVersion = 1;
constexpr qsizetype kMaximumTokenBytes = 16'000;
// How far ahead of now an access token's expiry may lie: the broker issues them for 300 s.
constexpr double kMaximumExpirySeconds = 360;

// Compares plain byte ranges, independent of the locale. The bytes of a non-ASCII character in
// UTF-8 fall outside all of them, so such a token is refused.
bool isUnreserved(char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
        || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

ProductError mismatch()
{
    return ProductError(QStringLiteral("The saved sign-in does not match this connection. Sign in again."));
}

} // namespace

// Each part is in the name, so another protocol, flavour or base leads to another record and not
// to an overwritten one.
QString CloudTokens::namespaceFor(const APIBase &base, ProductFlavor flavor)
{
    return CloudAuthConfiguration::protocolName() + QLatin1Char('\n') + flavor.rawValue()
        + QLatin1Char('\n') + base.absoluteString();
}

bool CloudTokens::validOpaque(const QString &token)
{
    const QByteArray bytes = token.toUtf8();
    // The check for emptiness is needed because all_of() is true for an empty range.
    return !bytes.isEmpty() && bytes.size() <= kMaximumTokenBytes && std::all_of(bytes.cbegin(), bytes.cend(), isUnreserved);
}

CloudTokens CloudTokens::fromJson(const QJsonObject &object)
{
    // Read ahead of the other keys, so a value of the wrong type here is reported before any fault
    // in them.
    const std::optional<QJsonObject> verifiedAccount = json::optionalObject(object, kVerifiedAccountKey);
    return CloudTokens{
        .schemaVersion = json::requireInteger(object, kSchemaVersionKey),
        .authProtocol = json::requireString(object, kCloudTokensAuthProtocolKey),
        .flavor = json::requireString(object, kFlavorKey),
        .apiBase = json::requireString(object, kCloudTokensApiBaseKey),
        .accessToken = json::requireString(object, kAccessTokenKey),
        .refreshToken = json::requireString(object, kRefreshTokenKey),
        .expiresAt = json::requireReferenceDate(object, kExpiresAtKey),
        .refreshState = json::requireCase(object, kRefreshStateKey, kRefreshStateRawValues),
        .configuration = CloudAuthConfiguration::fromJson(json::requireObject(object, kConfigurationKey)),
        .verifiedAccount = verifiedAccount ? std::optional(VerifiedAccountProfile::fromJson(*verifiedAccount)) : std::nullopt,
    };
}

QJsonObject CloudTokens::toJson() const
{
    QJsonObject object{
        {kSchemaVersionKey, schemaVersion},
        {kCloudTokensAuthProtocolKey, authProtocol},
        {kFlavorKey, flavor},
        {kCloudTokensApiBaseKey, apiBase},
        {kAccessTokenKey, accessToken},
        {kRefreshTokenKey, refreshToken},
        {kExpiresAtKey, json::referenceDateValue(expiresAt)},
        {kRefreshStateKey, rawValueOf(kRefreshStateRawValues, refreshState)},
        {kConfigurationKey, configuration.toJson()},
    };
    // Left out when there is none, not written as null.
    if (verifiedAccount)
        object.insert(kVerifiedAccountKey, verifiedAccount->toJson());
    return object;
}

CloudTokens CloudTokens::decode(const QByteArray &bytes)
{
    return fromJson(json::parseObject(bytes));
}

QByteArray CloudTokens::encoded() const
{
    // QJsonDocument writes the keys sorted: the same record always gives the same bytes.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

// Leaves the record unchanged and returns a copy. The nested checks run first, so their more
// specific errors win over the general mismatch.
CloudTokens CloudTokens::validated(const APIBase &base, const std::optional<CloudAuthConfiguration> &current,
                                   ReferenceDate now) const
{
    configuration.validated(base, ProductIdentity::flavor);
    if (verifiedAccount)
        verifiedAccount->validated(base);
    if (schemaVersion != kSchemaVersion || authProtocol != CloudAuthConfiguration::protocolName()
        || flavor != ProductIdentity::flavor.rawValue() || apiBase != base.absoluteString())
        throw mismatch();
    // Only the issuer and the client id tie the tokens to the current configuration. Other
    // differences between the two, such as the order of the scopes, do not end the session.
    // Without a current configuration this step is skipped.
    if (current && (current->issuer != configuration.issuer || current->clientId != configuration.clientId))
        throw mismatch();
    // A revoked record must have lost both tokens but still name its verified account. In any
    // other state both tokens must be well formed, so a record with only one of them is refused.
    const bool tokensFit = refreshState == RefreshState::revoked
        ? verifiedAccount && accessToken.isEmpty() && refreshToken.isEmpty()
        : validOpaque(accessToken) && validOpaque(refreshToken);
    if (!tokensFit)
        throw mismatch();
    const double expiry = expiresAt.secondsSinceReferenceDate;
    // Only the far side is limited, so an expired token is no mismatch, and distantPast passes
    // too. With now at 1000, an expiry of 1360 or 10 is accepted and 1361 is refused. The finite
    // check is needed because NaN and minus infinity would both slip through the comparison.
    if (!std::isfinite(expiry) || expiry > now.secondsSinceReferenceDate + kMaximumExpirySeconds)
        throw mismatch();
    return *this;
}
