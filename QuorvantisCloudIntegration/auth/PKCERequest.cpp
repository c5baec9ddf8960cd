// SPDX-License-Identifier: GPL-3.0-or-later
#include "PKCERequest.h"

#include "CallbackURL.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisFoundation/Graphemes.h>
#include <QuorvantisFoundation/Sha256.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductIdentity.h>

#include <QByteArray>
#include <QMap>

namespace {

// Carries one browser sign-in from the authorization address to the callback. The constructor
// draws a random verifier and state and derives the challenge from the verifier.
// authorizationURL() sends the challenge and the state but not the verifier. callbackOutcome()
// accepts only an answer that brings back the same state, and validateCallback() reduces its
// outcome to a code or an exception. The object that built the address must also judge the
// callback, since another one holds a different state.
constexpr qsizetype kRandomBytes = 32;
constexpr qsizetype kLongestCode = 4096;

// This alphabet uses "-" and "_" in place of "+" and "/", and without the "=" padding the text
// needs no escaping in a URL.
QString unpaddedBase64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// 32 bytes of `random` in unpadded base64url: 43 characters.
QString randomToken(const SecureRandomSource &random)
{
    QByteArray bytes(kRandomBytes, '\0');
    // The source reports failure by returning false. Throwing here keeps a buffer that was not
    // properly filled from becoming a verifier or a state.
    if (!random(std::span<char>(bytes.data(), size_t(bytes.size()))))
        throw ProductError(QStringLiteral("Secure sign-in could not be started."));
    return unpaddedBase64Url(bytes);
}

ProductError foreignCallback()
{
    return ProductError(QStringLiteral("The sign-in callback did not match this application."));
}

} // namespace

PKCERequest::PKCERequest()
    : PKCERequest(systemSecureRandom)
{
}

PKCERequest::PKCERequest(const SecureRandomSource &random)
    : m_verifier(randomToken(random))
    , m_state(randomToken(random))
{
    // Set in the body and not in the initializer list, so that the verifier is certain to exist
    // whatever order the members are declared in.
    m_challenge = challenge(m_verifier);
}

// Hashes the verifier's text, not the 32 random bytes behind it, because the text is what the
// other side can hash again. The 32-byte digest becomes 43 characters.
QString PKCERequest::challenge(const QString &verifier)
{
    Sha256 hash;
    hash.addData(verifier.toUtf8());
    return unpaddedBase64Url(hash.result());
}

QUrl PKCERequest::authorizationURL(const CloudAuthConfiguration &configuration) const
{
    // No API base is at hand to compare with, so none is passed. All the other checks still apply
    // and throw before an address is built.
    configuration.validated(std::nullopt, ProductIdentity::flavor);
    QUrl url(configuration.authorizationEndpoint, QUrl::StrictMode);
    if (!url.isValid())
        throw ProductError(QStringLiteral("Invalid authorization endpoint."));
    // The form encoder orders the items by name, which is the order the broker expects, and
    // escapes every reserved character, writing a space as "%20".
    const QMap<QString, QString> items{
        {QStringLiteral("client_id"), configuration.clientId},
        {QStringLiteral("code_challenge"), m_challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("redirect_uri"), configuration.callbackURI},
        {QStringLiteral("resource"), configuration.apiBase},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), configuration.scopes.join(u' ')},
        {QStringLiteral("state"), m_state},
    };
    // Replaces any query the endpoint already had.
    url.setQuery(QString::fromLatin1(CloudHTTP::form(items)), QUrl::StrictMode);
    if (!url.isValid())
        throw ProductError(QStringLiteral("Sign-in could not be started."));
    return url;
}

PKCERequest::CallbackOutcome PKCERequest::callbackOutcome(const QString &callback,
                                                          const CloudAuthConfiguration &configuration) const
{
    const std::optional<CallbackURL> url = CallbackURL::parse(callback);
    // The path is compared with its escapes kept, so "/oauth/%63allback" is refused although it
    // would decode to the expected path.
    if (!url || url->scheme != configuration.callbackScheme || url->hasAuthority
        || url->path != QStringLiteral("/oauth/callback") || url->hasFragment)
        throw foreignCallback();

    const QList<CallbackURL::QueryItem> states = url->items(QStringLiteral("state"));
    // Checked before the code or the error is looked at, so an answer to another request can
    // neither supply a code nor end this one as denied. A repeated state is refused, and so is one
    // written without "=", whose missing value equals no string.
    if (states.size() != 1 || states.front().value != m_state)
        throw ProductError(QStringLiteral("The sign-in response did not match the active request. Please try again."));

    const QList<CallbackURL::QueryItem> codes = url->items(QStringLiteral("code"));
    const QList<CallbackURL::QueryItem> errors = url->items(QStringLiteral("error"));
    if (errors.isEmpty()) {
        // A repeated code is treated like a missing one, so there is no choosing between two
        // values.
        const std::optional<QString> code = codes.size() == 1 ? codes.front().value : std::nullopt;
        if (!code || code->isEmpty() || exceedsGraphemeCount(*code, kLongestCode))
            throw ProductError(QStringLiteral("The sign-in response did not include a valid authorization code."));
        return CallbackOutcome::authorizationCode(*code);
    }
    // A denial counts only on its own. "error=access_denied" with the right state gives
    // accessDenied, but with a "code" item added, or with any other error, the response is
    // invalid.
    if (errors.size() == 1 && errors.front().value == QStringLiteral("access_denied") && codes.isEmpty())
        return CallbackOutcome::accessDenied();
    throw ProductError(QStringLiteral("The sign-in response was invalid."));
}

QString PKCERequest::validateCallback(const QString &callback, const CloudAuthConfiguration &configuration) const
{
    const CallbackOutcome outcome = callbackOutcome(callback, configuration);
    // Denial is the only outcome besides a code, so once it has been thrown the code below is
    // present.
    if (outcome.value() == CallbackOutcome::Case::accessDenied)
        throw ProductError(QStringLiteral("Sign-in was not completed."));
    return outcome.code();
}
