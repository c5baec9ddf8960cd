// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The body the token endpoint sends with a rate-limit answer, saying whether that request issued
// a token. Every member is required; others are ignored. Used by CloudHTTP alone.
struct TokenIssuanceReceipt {
    QString error;
    QString authProtocol;
    qint64 version = 0;
    QString outcome;

    // The receipt in `body`, or nothing when the body is not one.
    static std::optional<TokenIssuanceReceipt> decode(const QByteArray &body);

    // A rate limit under our broker's protocol that issued no token.
    bool provesNoTokenIssued() const;
};
