// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The applications the broker knows: one client per build flavour, each with its callback.
struct HostedClient {
    QString clientId;
    QString callbackScheme;
    QString callbackUri;

    // "quorvantis" (production) or "quorvantis-dev" (development); none for any other id.
    static std::optional<HostedClient> registered(const QString &clientId);
};

namespace HostedProtocol {
inline const QString brokerProtocol = QStringLiteral("quorvantis-broker-v1");
// The scopes every token carries, in the order the broker writes them.
inline const QStringList scopes = {QStringLiteral("offline_access"), QStringLiteral("recordings/read"),
                                   QStringLiteral("recordings/write")};
} // namespace HostedProtocol
