// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloudAuthConfiguration.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/WhiteSpace.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductIdentity.h>

#include <QJsonArray>

namespace {

// Reads the broker's sign-in configuration from JSON, writes it back, and decides whether this
// client may use it. Reading checks only that the keys are there with the right types. The values
// are judged in validated(), which sends each broker address through secureEndpoint() and compares
// the issuer's and endpoints' paths through pathOf(). The account page address is built only after
// that same validation has passed. Reading and writing share the key constants below, so a
// configuration that was written out can be read again.
const QString kAuthProtocolKey = QStringLiteral("authProtocol");
const QString kIssuerKey = QStringLiteral("issuer");
const QString kApiBaseKey = QStringLiteral("apiBase");
const QString kClientIdKey = QStringLiteral("clientId");
const QString kAuthorizationEndpointKey = QStringLiteral("authorizationEndpoint");
const QString kTokenEndpointKey = QStringLiteral("tokenEndpoint");
const QString kRevocationEndpointKey = QStringLiteral("revocationEndpoint");
const QString kLogoutEndpointKey = QStringLiteral("logoutEndpoint");
const QString kScopesKey = QStringLiteral("scopes");
const QString kCallbackURIKey = QStringLiteral("callbackURI");
const QString kCallbackSchemeKey = QStringLiteral("callbackScheme");
const QString kSupportedMethodsKey = QStringLiteral("supportedMethods");

// For a document that does not fit this client or the chosen API. Endpoints on another authority
// or path get mismatchedEndpoint() instead.
ProductError incompatible()
{
    return ProductError(QStringLiteral("The API returned an incompatible sign-in configuration."));
}

ProductError mismatchedEndpoint()
{
    return ProductError(QStringLiteral("The sign-in endpoints do not match the configured broker."));
}

// An address of the broker as an APIBase (whose error is thrown as it stands), refused unless it
// is HTTPS (APIBase also takes plain HTTP to a loopback address) and written without white space
// around it (which APIBase would ignore).
APIBase secureEndpoint(const QString &text)
{
    // Built first, so the error of an address that does not parse comes before the HTTPS one.
    const APIBase base(text);
    if (!base.credentialAuthority().startsWith(QLatin1String("https://")) || text != trimmedOfUnicodeWhiteSpace(text))
        throw ProductError(QStringLiteral("Sign-in endpoints must use HTTPS."));
    return base;
}

// The path of an address that passed secureEndpoint(), none when it does not parse as a URL.
std::optional<QString> pathOf(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // Kept encoded, so that an escaped slash, "%2F", is not taken for a real "/" when paths are
    // compared.
    return url.path(QUrl::FullyEncoded);
}

// Equal as sets, and no entry given twice.
bool isExactly(const QStringList &list, const QSet<QString> &expected)
{
    // Both halves are needed. "google", "password", "google" equals the expected pair as a set but
    // has three entries, while "google", "google" has the right size but is a smaller set.
    return list.size() == expected.size() && QSet<QString>(list.cbegin(), list.cend()) == expected;
}

} // namespace

QString CloudAuthConfiguration::protocolName()
{
    return QStringLiteral("quorvantis-broker-v1");
}

const QSet<QString> &CloudAuthConfiguration::requiredScopes()
{
    // Built once, on the first call, and alive until the program ends, so callers may hold on to
    // the reference.
    static const QSet<QString> scopes{QStringLiteral("offline_access"), QStringLiteral("recordings/read"),
                                      QStringLiteral("recordings/write")};
    return scopes;
}

QString CloudAuthConfiguration::clientID(ProductFlavor flavor)
{
    // Any flavour other than development gets the production id.
    return flavor == ProductFlavor::development ? QStringLiteral("quorvantis-dev") : QStringLiteral("quorvantis");
}

CloudAuthConfiguration CloudAuthConfiguration::fromJson(const QJsonObject &object)
{
    const auto stringList = [&](const QString &key) {
        return json::requireStringElements(json::requireArray(object, key), key);
    };
    // The values are matched to the fields by position, so this order must follow the declarations
    // in the struct. Most fields are strings, and two swapped lines would still compile. The
    // entries are evaluated from top to bottom, so the first faulty key in this order is the one
    // reported.
    return {json::requireString(object, kAuthProtocolKey),
            json::requireString(object, kIssuerKey),
            json::requireString(object, kApiBaseKey),
            json::requireString(object, kClientIdKey),
            json::requireString(object, kAuthorizationEndpointKey),
            json::requireString(object, kTokenEndpointKey),
            json::requireString(object, kRevocationEndpointKey),
            json::requireString(object, kLogoutEndpointKey),
            stringList(kScopesKey),
            json::requireString(object, kCallbackURIKey),
            json::requireString(object, kCallbackSchemeKey),
            stringList(kSupportedMethodsKey)};
}

QJsonObject CloudAuthConfiguration::toJson() const
{
    return {{kAuthProtocolKey, authProtocol},
            {kIssuerKey, issuer},
            {kApiBaseKey, apiBase},
            {kClientIdKey, clientId},
            {kAuthorizationEndpointKey, authorizationEndpoint},
            {kTokenEndpointKey, tokenEndpoint},
            {kRevocationEndpointKey, revocationEndpoint},
            {kLogoutEndpointKey, logoutEndpoint},
            {kScopesKey, QJsonArray::fromStringList(scopes)},
            {kCallbackURIKey, callbackURI},
            {kCallbackSchemeKey, callbackScheme},
            {kSupportedMethodsKey, QJsonArray::fromStringList(supportedMethods)}};
}

// Changes nothing and returns a copy, so a caller may also use it purely as a check and ignore the
// result. The order of the steps decides which error is seen when several things are wrong.
CloudAuthConfiguration CloudAuthConfiguration::validated(const std::optional<APIBase> &api, ProductFlavor flavor) const
{
    // Both addresses are parsed before anything is compared, so an address that is malformed or
    // not HTTPS is reported even when the protocol or client id is wrong too.
    const APIBase issuerBase = secureEndpoint(issuer);
    const APIBase documentBase = secureEndpoint(apiBase);
    if (authProtocol != protocolName() || clientId != clientID(flavor))
        throw incompatible();
    // pathOf() may give none, which never equals a string, so an issuer without a readable path is
    // refused here as well.
    if (pathOf(issuer) != QStringLiteral("/api/auth"))
        throw incompatible();
    // Compares the parsed bases, not the two texts.
    if (api && documentBase != *api)
        throw incompatible();
    if (!isExactly(scopes, requiredScopes()))
        throw incompatible();
    if (!isExactly(supportedMethods, {QStringLiteral("google"), QStringLiteral("password")}))
        throw incompatible();
    // The URI is derived from the flavour's scheme: "app" would require "app:/oauth/callback". The
    // single slash matters, since PKCERequest::callbackOutcome() refuses a callback with an
    // authority.
    if (callbackScheme != flavor.callbackScheme() || callbackURI != flavor.callbackScheme() + QStringLiteral(":/oauth/callback"))
        throw incompatible();

    // The first half of each pair refers to a field of this object instead of copying it, which is
    // fine because the array does not outlive the call.
    const std::pair<const QString &, QString> endpoints[] = {
        {authorizationEndpoint, QStringLiteral("/authorize")},
        {tokenEndpoint, QStringLiteral("/token")},
        {revocationEndpoint, QStringLiteral("/revoke")},
        {logoutEndpoint, QStringLiteral("/logout")},
    };
    for (const auto &[endpoint, expectedPath] : endpoints) {
        // secureEndpoint() runs first, so an endpoint over plain HTTP fails with the HTTPS error
        // and not as a mismatch. The authorities are then compared, so an endpoint on another host
        // or port than the issuer's is refused.
        if (secureEndpoint(endpoint).credentialAuthority() != issuerBase.credentialAuthority())
            throw mismatchedEndpoint();
        // The whole path must match, and it starts at the root and not below the issuer's path:
        // "/token" passes, "/api/auth/token" does not.
        if (pathOf(endpoint) != expectedPath)
            throw mismatchedEndpoint();
    }
    return *this;
}

QUrl CloudAuthConfiguration::accountURL(const APIBase &api) const
{
    // Called only for its exceptions. The address below is built from the issuer, so the issuer
    // must have passed first.
    validated(api, ProductIdentity::flavor);
    QUrl account(issuer, QUrl::StrictMode);
    if (account.isValid()) {
        account.setPath(QStringLiteral("/account"));
        // A null string removes the query altogether, where an empty one would leave a bare "?".
        // The same holds for the fragment and its "#".
        account.setQuery(QString());
        account.setFragment(QString());
    }
    // Covers two cases at once: an issuer that did not parse above, and an address that became
    // invalid through the changes.
    if (!account.isValid())
        throw ProductError(QStringLiteral("The account address is unavailable."));
    return account;
}
