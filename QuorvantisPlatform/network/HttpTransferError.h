// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

#include <optional>

// Why an HTTP request got no complete reply. A reply with any status, 3xx and 4xx included, is
// not one of these: the caller judges the status. A WebSocket's opening handshake is the one
// exception: the WebSocket library ends the connection on any answer but 101 (upgradeRefused),
// and tells that answer's status only in its error text.
class HttpTransferError : public UserFacingError {
public:
    enum class Case {
        network,       // no connection, or the transfer broke off (see Condition)
        timedOut,      // the request's time limit or its inactivity limit passed
        oversized,     // the reply body passed the request's size cap
        declaredOversized,   // the reply announced a length above the request's size cap
        notLoopback,   // a loopback-only request named another host; nothing was sent
        closed,        // the client was closed before the request
        redirectRefused,     // the request's redirect rule refused where the server sent it
        stoppedByReceiver,   // the request's body receiver asked to stop
        upgradeRefused,      // the server answered a WebSocket's opening handshake with another status than 101
    };

    // What went wrong with the network, for Case::network.
    enum class Condition {
        notConnected,       // this computer is not on a network
        connectionLost,     // the connection broke off before the reply was complete
        hostNotFound,       // the server's name did not resolve
        cannotConnect,      // the server refused the connection
        secureConnection,   // the TLS handshake or the server's certificate failed
        other,
    };

    explicit HttpTransferError(Case errorCase, Condition condition = Condition::other);
    // Case::upgradeRefused with the answer's status, when it could be read.
    static HttpTransferError upgradeRefused(std::optional<int> status);

    Case errorCase() const { return m_case; }
    Condition condition() const { return m_condition; }
    // The status a refused upgrade was answered with, when known.
    const std::optional<int> &upgradeStatus() const { return m_upgradeStatus; }
    // Whether the request provably never left this computer: its server's name did not resolve,
    // the server refused the connection or the TLS handshake failed, all before a byte of the
    // request was written. A connection lost or a time-out may come after the server had it.
    bool requestNeverSent() const;

private:
    Case m_case;
    Condition m_condition;
    std::optional<int> m_upgradeStatus;
};
