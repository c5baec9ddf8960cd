// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/doubles/http-stand-in/HttpAnswer.h>
#include <tests/doubles/http-stand-in/HttpStandIn.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

// The sign-in broker of the hosted double, in memory: "/authorize" hands out authorization codes
// bound to client, redirect URI, resource and PKCE challenge; "/token" exchanges a code for an
// access token and a refresh token and renews them, rotating the refresh token every time;
// "/revoke" records what it is sent and withdraws the refresh token.
class HostedBroker {
public:
    // Every default can be changed by the test at any time.
    struct Knobs {
        // "/authorize" sends the browser back with error=access_denied instead of a code.
        bool denyAuthorization = false;
        // "/authorize" shows a page with "Allow" and "Deny" links instead of answering at once.
        bool authorizationPage = false;
        // A renewal answers with the refresh token it was given instead of a new one.
        bool keepRefreshToken = false;
        // "/token" answers 429 with the receipt that no token was issued.
        bool slowDown = false;
        // "/token" answers this status with {"error":CODE}.
        std::optional<std::pair<int, QByteArray>> refusal;
        std::chrono::seconds tokenLifetime{300};
    };

    enum class Access { valid, expired, unknown };

    // `resource` is the API base the tokens are for.
    explicit HostedBroker(QString resource);

    Knobs knobs;

    HttpAnswer authorize(const HttpStandIn::Request &request);
    HttpAnswer token(const HttpStandIn::Request &request);
    HttpAnswer revoke(const HttpStandIn::Request &request);

    Access access(const QByteArray &accessToken) const;
    // An access token issued as a sign-in would, for a test that needs one without signing in.
    QByteArray grantAccessToken();
    // Every access token issued so far counts as expired from now on.
    void expireAccessTokens();

    // How many requests presented this refresh token, to "/token" or "/revoke".
    int refreshTokenUses(const QString &refreshToken) const { return m_refreshTokenUses.value(refreshToken); }
    // The forms "/revoke" received, in order.
    const QList<QList<std::pair<QString, QString>>> &revocations() const { return m_revocations; }

private:
    struct CodeGrant {
        QString clientId;
        QString redirectUri;
        QString resource;
        QString challenge;
    };

    HttpAnswer issue(const QString &clientId, std::optional<QString> keptRefreshToken = std::nullopt);
    // A new access token, valid for the token lifetime from now.
    QString newAccessToken();

    QString m_resource;
    QHash<QString, CodeGrant> m_codes;
    // Refresh tokens not yet used up, with the client they were issued to.
    QHash<QString, QString> m_refreshTokens;
    QHash<QByteArray, std::chrono::steady_clock::time_point> m_accessTokenExpiry;
    QHash<QString, int> m_refreshTokenUses;
    QList<QList<std::pair<QString, QString>>> m_revocations;
};
