// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

#include <optional>

// A complete answer of the hosted service whose status is not 2xx, 3xx included. The service's
// own error code is serviceCode(): code() is the stable code of our own errors, and this error
// has none. Only the broker's token endpoint, which sign-in and its renewals talk to, speaks of a
// rate-limited sign-in (`fromTokenEndpoint`); any other 429 is the service's own.
class CloudHTTPFailure : public UserFacingError {
public:
    CloudHTTPFailure(int status, std::optional<QString> serviceCode, bool noTokenIssued, bool fromTokenEndpoint = false);

    int status() const { return m_status; }
    const std::optional<QString> &serviceCode() const { return m_serviceCode; }
    // The token endpoint proved that this rate-limited request issued no token.
    bool noTokenIssued() const { return m_noTokenIssued; }
    // The stored credential is dead for good: only a new sign-in replaces it.
    bool terminalCredential() const;
    // The service refused the credential the request carried (a 401, or any answer that says the
    // credential is dead), not the request itself: the next call renews it first.
    bool refusesCredential() const;
    // The service refused the request itself, a 4xx other than 401, 408 and 429 that does not say
    // the credential is dead: sending it again unchanged gets the same answer. A change refused
    // for its credential waits for the next sign-in instead.
    bool refusedForGood() const;

private:
    int m_status;
    std::optional<QString> m_serviceCode;
    bool m_noTokenIssued;
};
