// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

// A reconnection to the hosted account that failed only for want of a connection: the user can
// retry it, unlike any other failure, which asks them to sign in again.
class HostedAccountRestoreError : public UserFacingError {
public:
    static HostedAccountRestoreError connectionUnavailable();

    bool operator==(const HostedAccountRestoreError &) const { return true; }

private:
    HostedAccountRestoreError();
};
