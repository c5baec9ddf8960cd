// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudAuthConfiguration.h"
#include "RefreshState.h"
#include "VerifiedAccountProfile.h"

#include <QuorvantisFoundation/ReferenceDate.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductIdentity.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// A signed-in hosted session as the vault keeps it across restarts: the tokens, the access
// token's expiry, the renewal state, the broker configuration the tokens were issued under and
// the account the hosted API confirmed. One record per broker protocol, build flavour and API
// base (namespaceFor). Nothing loaded is used before validated().
struct CloudTokens {
    qint64 schemaVersion = 1;
    QString authProtocol;
    // "production" or "development": the build that wrote the record.
    QString flavor;
    // APIBase::absoluteString() of the base, with its trailing "/".
    QString apiBase;
    // Both empty only in a revoked record.
    QString accessToken;
    QString refreshToken;
    ReferenceDate expiresAt;
    RefreshState refreshState = RefreshState::ready;
    CloudAuthConfiguration configuration;
    std::optional<VerifiedAccountProfile> verifiedAccount;

    // The expiry a revoked record carries: 0001-01-01T00:00:00Z in the proleptic Gregorian calendar.
    static constexpr ReferenceDate distantPast{-63'113'904'000};

    // The name of the record for `base` in a build (the running one unless told): "quorvantis-broker-v1",
    // a line feed, the flavour's name, a line feed and the base's absolute string.
    static QString namespaceFor(const APIBase &base, ProductFlavor flavor = ProductIdentity::flavor);
    // Whether `token` is 1 to 16,000 bytes of ASCII letters, digits, "-", ".", "_" and "~".
    static bool validOpaque(const QString &token);

    // Every key but "verifiedAccount" (missing or null: none) is required; throws JsonError for a
    // missing key, a value of another type, an unknown "refreshState" or a malformed nested object.
    static CloudTokens fromJson(const QJsonObject &object);
    // "verifiedAccount" only when there is one.
    QJsonObject toJson() const;
    // The stored form: compact JSON, the same bytes for the same record.
    static CloudTokens decode(const QByteArray &bytes);
    QByteArray encoded() const;

    // This record when it may be used for `base`: the stored configuration still passes its own
    // checks, the verified account (if any) passes its own, the record names this format,
    // protocol, flavour and base, `configuration` (the one the caller now holds for the base, if
    // any) has the stored issuer and client id, the tokens fit the refresh state and the expiry is
    // at most 360 s after `now`. The first failure is thrown: the configuration's or the
    // profile's error, else ProductError "The saved sign-in does not match this connection. Sign
    // in again.".
    CloudTokens validated(const APIBase &base, const std::optional<CloudAuthConfiguration> &configuration,
                          ReferenceDate now = ReferenceDate::now()) const;

    bool operator==(const CloudTokens &) const = default;
};
