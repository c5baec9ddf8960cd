// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/tapkey/FunctionKeyEventSourceStatus.h>
#include <QuorvantisPlatform/tapkey/FunctionKeyInput.h>

#include <functional>

// Hands its client the tap key's inputs while started: a clean press, then either a clean release
// (a tap) or `chord` (the press was abandoned), and reports whether it can observe the key.
// Main thread.
//
// The client sets `statusDidChange`, starts the source with its handler, reads `status()` for the
// first display, and stops it later; `start` may be called again at any time, and stops first.
class FunctionKeyEventSource {
public:
    using Handler = std::function<void(const FunctionKeyInput &)>;
    using StatusDidChange = std::function<void(FunctionKeyEventSourceStatus)>;

    virtual ~FunctionKeyEventSource() = default;

    virtual FunctionKeyEventSourceStatus status() const = 0;
    // Called once for each change of the status, never for the same status again.
    virtual void setStatusDidChange(StatusDidChange statusDidChange) = 0;
    virtual void start(Handler handler) = 0;
    virtual void stop() = 0;
};
