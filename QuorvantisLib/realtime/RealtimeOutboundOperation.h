// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

#include <exception>
#include <optional>

// The outcome of one outbound send, shared by the send and the code that waits for it: none
// while it runs, then a null pointer for success or the error it failed with.
struct RealtimeOutboundOperationState {
    std::optional<std::exception_ptr> result;
};

// A send that did not complete within its deadline.
class RealtimeSendTimeout : public UserFacingError {
public:
    RealtimeSendTimeout() : UserFacingError(QStringLiteral("Realtime send timed out")) {}
};
