// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUuid>

#include <optional>

// Lets exactly one microphone-permission request be outstanding per start attempt, so that an
// answer to an attempt that was reset since is recognised as stale.
struct MicrophonePermissionStartGate {
    std::optional<QUuid> activeRequestID;

    bool isAwaitingResponse() const { return activeRequestID.has_value(); }

    // Stores and returns the identifier when nothing is outstanding; otherwise changes nothing.
    std::optional<QUuid> reserve(const QUuid &requestID)
    {
        if (activeRequestID)
            return std::nullopt;
        activeRequestID = requestID;
        return requestID;
    }

    // True, and cleared, when the answer belongs to the outstanding request.
    bool consumeResponse(const QUuid &requestID)
    {
        if (activeRequestID != requestID)
            return false;
        activeRequestID.reset();
        return true;
    }
};
