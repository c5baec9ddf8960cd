// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedWireCache.h"

#include "HostedJsonBody.h"

#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductError.h>

// Remembers for each API base what its bootstrap answer said, so that a later lookup gives the
// same protocol or the same error without a new request. record() stores the outcome,
// protocolMetadata() replays it and forget() puts the base back to unrecorded.
void HostedWireCache::record(const QByteArray &body, const APIBase &base)
{
    Outcome outcome;
    try {
        outcome = HostedWireProtocol::metadata(
            hostedJsonObject(body, QStringLiteral("The hosted API returned invalid account metadata.")));
    } catch (const UserFacingError &) {
        // Any other exception, such as std::bad_alloc, leaves before the entry is replaced, so the
        // earlier outcome stays.
        outcome = std::current_exception();
    }
    entries.insert_or_assign(base.absoluteString(), outcome);
    if (const auto *error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
}

void HostedWireCache::forget(const APIBase &base)
{
    entries.erase(base.absoluteString());
}

std::optional<HostedWireProtocol> HostedWireCache::protocolMetadata(const APIBase &base) const
{
    const auto entry = entries.find(base.absoluteString());
    // No entry differs from an entry holding no protocol: the latter is a legacy API and returns
    // normally.
    if (entry == entries.end())
        throw ProductError(QStringLiteral("Restore your hosted account before starting a recording with this API."));
    if (const auto *error = std::get_if<std::exception_ptr>(&entry->second))
        std::rethrow_exception(*error);
    return std::get<std::optional<HostedWireProtocol>>(entry->second);
}
