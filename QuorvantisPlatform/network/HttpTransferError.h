// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

// Why an HTTP request got no complete reply. A reply with any status, 3xx and 4xx included, is
// not one of these: the caller judges the status.
class HttpTransferError : public UserFacingError {
public:
    enum class Case {
        network,       // no connection, or the transfer broke off
        timedOut,      // the request's time limit passed
        oversized,     // the reply body passed the request's size cap
        notLoopback,   // a loopback-only request named another host; nothing was sent
        closed,        // the client was closed before the request
        redirectRefused,     // the request's redirect rule refused where the server sent it
        stoppedByReceiver,   // the request's body receiver asked to stop
    };

    explicit HttpTransferError(Case errorCase, const QString &reason = {});

    Case errorCase() const { return m_case; }

private:
    Case m_case;
};
