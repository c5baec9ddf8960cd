// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FunctionKeyEventSourceStatus.h"
#include "FunctionKeyInput.h"
#include "FunctionKeyTapDecision.h"

#include <functional>

// Sees every key, button and wheel event of the desktop while installed, turns each into a
// `FunctionKeyInput`, asks `receive` what to do with it and applies the decision. Main thread.
class FunctionKeyTapDriver {
public:
    using Receive = std::function<FunctionKeyTapDecision(const FunctionKeyInput &)>;
    // The tap stopped working on its own; the status says why.
    using Interrupted = std::function<void(FunctionKeyEventSourceStatus)>;

    virtual ~FunctionKeyTapDriver() = default;

    // Stops any earlier tap, then installs one; true when it is installed and working.
    virtual bool install(Receive receive, Interrupted interrupted) = 0;
    // Removes the tap and forgets both callbacks; a held-back press is dropped.
    virtual void stop() = 0;
    // Whether a tap is installed and working. May ask the system, so it is not free.
    virtual bool isInstalled() const = 0;
    // Whether the tap key is down right now, as the system's keyboard state says.
    virtual bool isTapKeyDown() const = 0;
};
