// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedClients.h"

// Looks up a client id by exact, case-sensitive comparison and builds its record afresh on each
// call, so callers own what they get and must handle an empty result.
std::optional<HostedClient> HostedClient::registered(const QString &clientId)
{
    if (clientId == QLatin1String("quorvantis"))
        return HostedClient{clientId, QStringLiteral("com.quorvantis.app"), QStringLiteral("com.quorvantis.app:/oauth/callback")};
    if (clientId == QLatin1String("quorvantis-dev"))
        return HostedClient{clientId, QStringLiteral("com.quorvantis.dev"), QStringLiteral("com.quorvantis.dev:/oauth/callback")};
    return std::nullopt;
}
