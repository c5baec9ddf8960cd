// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedAccountRestoreError.h"

// Holds the single sentence for a lost connection; the private constructor leaves
// `connectionUnavailable` as the way to make one.
HostedAccountRestoreError::HostedAccountRestoreError()
    : UserFacingError(QStringLiteral("Could not reconnect to your account. Check your connection, then retry."))
{
}

HostedAccountRestoreError HostedAccountRestoreError::connectionUnavailable()
{
    return HostedAccountRestoreError();
}
