// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/RawValues.h>

// Where the renewal of a stored sign-in stands.
enum class RefreshState {
    // The tokens are the current ones and may be used or renewed.
    ready,
    // A renewal was sent with this refresh token and its outcome is not recorded yet.
    inFlight,
    // The broker refused the session for good; the record keeps only the account.
    revoked,
};

// Stored as the case name.
inline constexpr RawValueTable<RefreshState, 3> kRefreshStateRawValues{{
    {RefreshState::ready, "ready"},
    {RefreshState::inFlight, "inFlight"},
    {RefreshState::revoked, "revoked"},
}};
