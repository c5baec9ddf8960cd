// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/RecordingShortcutTrigger.h>

#include <functional>

// The system side of the recording shortcut as its controller sees it: which gesture to arm, the
// one action a completed gesture runs, and arming and disarming. Main thread.
class RecordingShortcutRegistration {
public:
    using Action = std::function<void()>;

    virtual ~RecordingShortcutRegistration() = default;

    // The trigger the next enable() arms. Only while disarmed.
    virtual void configure(RecordingShortcutTrigger trigger) = 0;
    // Takes the action, once per registration, and arms.
    virtual void installKeyUpHandler(Action action) = 0;
    // Arms with the configured trigger; nothing without an action or when armed already.
    virtual void enable() = 0;
    // Disarms, armed or not.
    virtual void disable() = 0;
};
