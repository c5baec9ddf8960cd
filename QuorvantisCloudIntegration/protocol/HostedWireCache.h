// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedWireProtocol.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <map>
#include <optional>
#include <variant>

class APIBase;

// What each hosted API's account bootstrap advertised about the wire protocol, by API base.
// Owned by the sign-in controller; main thread only.
struct HostedWireCache {
    // The protocol, none for a legacy API, or the error reading it produced.
    using Outcome = std::variant<std::optional<HostedWireProtocol>, std::exception_ptr>;

    // Keyed by the normalised API base (APIBase::absoluteString()).
    std::map<QString, Outcome> entries;

    // Reads the bootstrap answer `body` and keeps the outcome for `base`, replacing the one there.
    // An error is kept and then thrown: JsonError for a body that is not JSON, ProductError for one
    // that is not an object, and HostedWireProtocol::metadata's errors.
    void record(const QByteArray &body, const APIBase &base);

    // Drops what was recorded for `base`.
    void forget(const APIBase &base);

    // What was recorded for `base`: the protocol or none, or the recorded error thrown again.
    // Throws ProductError when nothing was recorded.
    std::optional<HostedWireProtocol> protocolMetadata(const APIBase &base) const;
};
