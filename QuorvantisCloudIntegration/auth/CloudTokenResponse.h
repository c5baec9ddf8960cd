// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>

// The token endpoint's answer to a code exchange or a renewal.
struct CloudTokenResponse {
    QString authProtocol;
    QString accessToken;
    QString refreshToken;
    // Seconds, fractions kept.
    double expiresIn = 0;
    QString tokenType;
    QString scope;

    // "authProtocol", "access_token", "refresh_token", "expires_in" (a number), "token_type" and
    // "scope" are required; other keys are ignored. Throws JsonError for a missing key or a value
    // of another type.
    static CloudTokenResponse fromJson(const QJsonObject &object);

    // This answer when it is one the client may use: the broker's protocol, a bearer token type
    // in any letter case, two opaque tokens, a lifetime above 0 and at most 300 s, and exactly the
    // required scopes in any order. Checked in that order; the first failure throws ProductError
    // "The sign-in service returned incompatible credentials.".
    const CloudTokenResponse &checked() const;
};
