// SPDX-License-Identifier: GPL-3.0-or-later
#include "TokenIssuanceReceipt.h"

#include <QuorvantisFoundation/Json.h>

// Reads a rate-limit body in two stages: decoding checks only that the members exist with the
// right types, and the proof then checks their values. A parse error or a missing member becomes
// nullopt, so a malformed body proves nothing.
std::optional<TokenIssuanceReceipt> TokenIssuanceReceipt::decode(const QByteArray &body)
{
    try {
        const QJsonObject document = json::parseObject(body);
        const QJsonObject issuance = json::requireObject(document, QStringLiteral("tokenIssuance"));
        return TokenIssuanceReceipt{json::requireString(document, QStringLiteral("error")),
                                    json::requireString(document, QStringLiteral("authProtocol")),
                                    json::requireInteger(issuance, QStringLiteral("version")),
                                    json::requireString(issuance, QStringLiteral("outcome"))};
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

bool TokenIssuanceReceipt::provesNoTokenIssued() const
{
    // All four values must match exactly; a receipt with version 2 proves nothing, even with
    // outcome "none".
    return error == QLatin1String("slow_down") && authProtocol == QLatin1String("quorvantis-broker-v1") && version == 1
        && outcome == QLatin1String("none");
}
