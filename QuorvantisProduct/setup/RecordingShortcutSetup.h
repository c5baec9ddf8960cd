// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/Scheduler.h>

#include <qcorotask.h>

#include <functional>
#include <memory>

// The recording shortcut's availability and test-check model. For now it holds the pause its
// test check waits for the user's key press.
class RecordingShortcutSetup {
public:
    // Suspends for the test check's pause; throws CancellationError when cancelled first.
    using Wait = std::function<QCoro::Task<void>(CancellationToken)>;

    explicit RecordingShortcutSetup(Wait wait);

    // The default wait: 12 seconds on `scheduler`, which must outlive the model.
    static std::shared_ptr<RecordingShortcutSetup> withDefaultWait(Scheduler &scheduler);

    const Wait &wait() const { return m_wait; }

private:
    Wait m_wait;
};
