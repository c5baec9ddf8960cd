// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedBroker.h"

#include "FormFields.h"
#include "HostedClients.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

#include <array>
#include <utility>

namespace {

// Holds the sign-in state in hash tables and turns each request into a finished answer. A code
// stored by authorize() is found and removed by token(), which hands over to issue(); the refresh
// token stored there comes back later through token() or revoke(). Access tokens live in a
// separate table with their expiry, which access() reads. The test's knobs are read as each
// request comes in, so a change affects the next one.
QByteArray unpaddedBase64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// 43 characters of letters, digits, "-" and "_" from 32 random bytes.
QString opaqueToken()
{
    // Eight 32-bit words make 32 bytes: ten groups of three give 40 characters, the last two bytes
    // give 3 more, and the "=" that would follow is left out.
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(unpaddedBase64Url(QByteArray(reinterpret_cast<const char *>(words.data()), sizeof(words))));
}

HttpAnswer error(int status, const QString &code)
{
    return HttpAnswer::json(status, QJsonDocument(QJsonObject{{QStringLiteral("error"), code}}).toJson(QJsonDocument::Compact));
}

// The "&" between the query items of a callback must become "&amp;" inside an href attribute; the
// browser turns it back before following the link.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The callback URI with these query items, percent-encoded.
QString callback(const QString &uri, const QList<std::pair<QString, QString>> &items)
{
    // Only values are encoded, so names must already be fit for a URL. For example, code "ab" and
    // state "x y" give "?code=ab&state=x%20y". The separator is added only once something is in
    // the query.
    QString query;
    for (const auto &[name, value] : items)
        query += (query.isEmpty() ? QString() : QStringLiteral("&")) + name + QLatin1Char('=')
            + QString::fromLatin1(QUrl::toPercentEncoding(value));
    return uri + QLatin1Char('?') + query;
}

} // namespace

HostedBroker::HostedBroker(QString resource)
    : m_resource(std::move(resource))
{
}

HttpAnswer HostedBroker::authorize(const HttpStandIn::Request &request)
{
    // An unregistered client yields no value, and the condition below tests that first, before it
    // reads the callback through the pointer.
    const std::optional<HostedClient> client = HostedClient::registered(request.queryValue(QStringLiteral("client_id")));
    const QString state = request.queryValue(QStringLiteral("state"));
    // An S256 challenge is a 32-byte SHA-256 digest in unpadded base64url, hence the length of 43
    // required below.
    const QString challenge = request.queryValue(QStringLiteral("code_challenge"));
    QStringList scopes = request.queryValue(QStringLiteral("scope")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Sorting makes the order in the request irrelevant, but the comparison works only while
    // HostedProtocol::scopes is itself in sorted order. A missing, extra or repeated scope makes
    // the lists differ.
    scopes.sort();
    // A request that is not well formed is refused here: the browser is never sent on to a
    // callback the broker has not checked.
    if (!client || request.queryValue(QStringLiteral("redirect_uri")) != client->callbackUri
        || request.queryValue(QStringLiteral("response_type")) != QLatin1String("code")
        || request.queryValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256")
        || challenge.size() != 43 || state.isEmpty() || scopes != HostedProtocol::scopes
        || request.queryValue(QStringLiteral("resource")) != m_resource)
        return error(400, QStringLiteral("invalid_request"));

    const QString denied = callback(client->callbackUri, {{QStringLiteral("error"), QStringLiteral("access_denied")},
                                                           {QStringLiteral("state"), state}});
    // With the page switched on this knob has no effect, as the link that is followed decides the
    // outcome.
    if (knobs.denyAuthorization && !knobs.authorizationPage)
        return HttpAnswer{302, {{"Location", denied.toUtf8()}}, {}};
    const QString code = opaqueToken();
    // The grant is stored before the page is shown, so the "Allow" link already carries a code
    // that token() accepts. Following "Deny" leaves the entry in the table.
    m_codes.insert(code, CodeGrant{client->clientId, client->callbackUri, m_resource, challenge});
    const QString allowed = callback(client->callbackUri, {{QStringLiteral("code"), code}, {QStringLiteral("state"), state}});
    if (!knobs.authorizationPage)
        return HttpAnswer{302, {{"Location", allowed.toUtf8()}}, {}};
    const QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><title>Sign in</title></head><body>\n"
                                        "<p>Sign in to the hosted double?</p>\n"
                                        "<p><a href=\"%1\">Allow</a></p>\n<p><a href=\"%2\">Deny</a></p>\n</body></html>\n")
                             .arg(escaped(allowed), escaped(denied));
    return HttpAnswer{200, {{"Content-Type", "text/html; charset=utf-8"}}, page.toUtf8()};
}

HttpAnswer HostedBroker::token(const HttpStandIn::Request &request)
{
    // A prefix is compared so that a parameter such as "; charset=utf-8" may follow. A request
    // refused here is not counted as a use of its refresh token.
    if (!request.headers.value("content-type").startsWith("application/x-www-form-urlencoded"))
        return error(400, QStringLiteral("invalid_request"));
    const FormFields form(request.body);
    const QString grantType = form.value(QStringLiteral("grant_type"));
    const QString presented = form.value(QStringLiteral("refresh_token"));
    // Counted ahead of the knobs and checks below, so that renewals answered with an error show up
    // in refreshTokenUses() too. A token seen for the first time starts from zero.
    if (grantType == QLatin1String("refresh_token") && !presented.isEmpty())
        ++m_refreshTokenUses[presented];

    // Comes before the refusal knob, so it wins when both are set. Neither uses up a code or a
    // refresh token, and the same request can succeed once the knobs are cleared.
    if (knobs.slowDown)
        return HttpAnswer::json(429, R"({"error":"slow_down","authProtocol":"quorvantis-broker-v1","tokenIssuance":{"version":1,"outcome":"none"}})");
    if (knobs.refusal)
        return error(knobs.refusal->first, QString::fromUtf8(knobs.refusal->second));
    const QString clientId = form.value(QStringLiteral("client_id"));
    if (!HostedClient::registered(clientId))
        return error(401, QStringLiteral("invalid_client"));
    if (form.value(QStringLiteral("resource")) != m_resource)
        return error(400, QStringLiteral("invalid_grant"));

    if (grantType == QLatin1String("authorization_code")) {
        const auto grant = m_codes.constFind(form.value(QStringLiteral("code")));
        const QString verifier = form.value(QStringLiteral("code_verifier"));
        // Repeats the client's S256 step: the verifier is hashed and encoded the same way as the
        // challenge, so the two can be compared as text.
        const QString challenge = QString::fromLatin1(
            unpaddedBase64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)));
        // The end check must stay first, since the other conditions read through the iterator.
        if (grant == m_codes.cend() || grant->clientId != clientId
            || grant->redirectUri != form.value(QStringLiteral("redirect_uri")) || grant->challenge != challenge)
            return error(400, QStringLiteral("invalid_grant"));
        // A code works once; presenting it again finds no entry and gets invalid_grant.
        m_codes.erase(grant);
        return issue(clientId);
    }
    if (grantType == QLatin1String("refresh_token")) {
        const auto session = m_refreshTokens.constFind(presented);
        if (session == m_refreshTokens.cend() || *session != clientId)
            return error(400, QStringLiteral("invalid_grant"));
        // The entry stays in the table, and issue() writes it again under the same token and
        // client.
        if (knobs.keepRefreshToken)
            return issue(clientId, presented);
        // Removed before the new pair is issued, so the old refresh token is refused from here on.
        m_refreshTokens.erase(session);
        return issue(clientId);
    }
    return error(400, QStringLiteral("unsupported_grant_type"));
}

HttpAnswer HostedBroker::issue(const QString &clientId, std::optional<QString> keptRefreshToken)
{
    const QString accessToken = newAccessToken();
    const QString refreshToken = keptRefreshToken.value_or(opaqueToken());
    // For a kept token this overwrites the entry with the same client; for a new one it is what
    // makes the next renewal possible.
    m_refreshTokens.insert(refreshToken, clientId);
    const QJsonObject answer{
        {QStringLiteral("authProtocol"), HostedProtocol::brokerProtocol},
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("expires_in"), qint64(knobs.tokenLifetime.count())},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("scope"), HostedProtocol::scopes.join(QLatin1Char(' '))},
    };
    return HttpAnswer::json(200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

HttpAnswer HostedBroker::revoke(const HttpStandIn::Request &request)
{
    const FormFields form(request.body);
    // The whole form is recorded before the token is looked at, so a request with an empty or
    // unknown token is listed too and still gets 200.
    m_revocations.append(form.all());
    const QString token = form.value(QStringLiteral("token"));
    if (!token.isEmpty())
        ++m_refreshTokenUses[token];
    m_refreshTokens.remove(token);
    return HttpAnswer::json(200, "{}");
}

QString HostedBroker::newAccessToken()
{
    const QString accessToken = opaqueToken();
    // The key is bytes because access() is given the token as it came in the header. The steady
    // clock keeps lifetimes independent of changes to the system time.
    m_accessTokenExpiry.insert(accessToken.toLatin1(), std::chrono::steady_clock::now() + knobs.tokenLifetime);
    return accessToken;
}

QByteArray HostedBroker::grantAccessToken()
{
    return newAccessToken().toLatin1();
}

HostedBroker::Access HostedBroker::access(const QByteArray &accessToken) const
{
    const auto expiry = m_accessTokenExpiry.constFind(accessToken);
    if (expiry == m_accessTokenExpiry.cend())
        return Access::unknown;
    // The comparison is strict, so a token whose expiry equals the present moment is expired.
    // expireAccessTokens() relies on this.
    return *expiry > std::chrono::steady_clock::now() ? Access::valid : Access::expired;
}

void HostedBroker::expireAccessTokens()
{
    const auto now = std::chrono::steady_clock::now();
    // Entries are moved to now instead of removed, so access() reports these tokens as expired,
    // not unknown. Tokens issued afterwards get a full lifetime.
    for (auto &expiry : m_accessTokenExpiry)
        expiry = now;
}
