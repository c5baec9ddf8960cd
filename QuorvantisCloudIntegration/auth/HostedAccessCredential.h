// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisCloudIntegration/protocol/HostedWireProtocol.h>
#include <QuorvantisFoundation/ReferenceDate.h>

#include <QString>

#include <optional>

// What a hosted component needs to reach the API for one request or stream: the access token,
// when it expires, and the protocol the API advertised (none for an API that advertises none).
struct HostedAccessCredential {
    QString token;
    ReferenceDate expiresAt;
    std::optional<HostedWireProtocol> wireProtocol;

    bool operator==(const HostedAccessCredential &) const = default;
};
