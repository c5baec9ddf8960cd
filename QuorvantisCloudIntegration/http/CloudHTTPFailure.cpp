// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloudHTTPFailure.h"

#include <algorithm>
#include <array>

namespace {

// Turns the status and service code of a failed answer into a sentence for the user and into the
// decision of what to do next. The sentence is fixed at construction from the status alone, while
// the credential tests also read the code. They build on each other: a dead credential counts as a
// refused one, and a refused one is excluded from permanent refusals.
QString describe(int status, bool fromTokenEndpoint)
{
    if (status == 429 && fromTokenEndpoint)
        return QStringLiteral("Sign-in is temporarily rate limited. Try again shortly.");
    if (status == 429)
        return QStringLiteral("The hosted service is receiving too many requests. Try again shortly.");
    if (status >= 500)
        return QStringLiteral("The hosted service is temporarily unavailable. Try again shortly.");
    if (status == 400 || status == 401 || status == 403)
        return QStringLiteral("Your hosted session is unavailable. Sign in again.");
    return QStringLiteral("The hosted API request failed (HTTP %1).").arg(status);
}

} // namespace

CloudHTTPFailure::CloudHTTPFailure(int status, std::optional<QString> serviceCode, bool noTokenIssued,
                                   bool fromTokenEndpoint)
    : UserFacingError(describe(status, fromTokenEndpoint))
    , m_status(status)
    , m_serviceCode(std::move(serviceCode))
    , m_noTokenIssued(noTokenIssued)
{
}

bool CloudHTTPFailure::terminalCredential() const
{
    static const std::array<QLatin1String, 6> terminalCodes = {
        QLatin1String("invalid_grant"), QLatin1String("invalid_token"),   QLatin1String("invalid_client"),
        QLatin1String("UNAUTHORIZED"),  QLatin1String("TOKEN_EXPIRED"), QLatin1String("SESSION_EXPIRED"),
    };
    // The code counts only with these statuses: a 500 carrying "invalid_token" leaves the
    // credential alive. The comparison is case-sensitive.
    if (!m_serviceCode || (m_status != 400 && m_status != 401 && m_status != 403))
        return false;
    return std::find(terminalCodes.begin(), terminalCodes.end(), *m_serviceCode) != terminalCodes.end();
}

bool CloudHTTPFailure::refusesCredential() const
{
    return m_status == 401 || terminalCredential();
}

bool CloudHTTPFailure::refusedForGood() const
{
    // A 403 without a terminal code is final, but a 400 with "invalid_grant" is not, because it
    // refuses the credential.
    return m_status >= 400 && m_status < 500 && m_status != 408 && m_status != 429 && !refusesCredential();
}
