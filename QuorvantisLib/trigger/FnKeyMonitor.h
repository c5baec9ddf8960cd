// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisPlatform/HoldKeyEventSource.h>

#include <functional>
#include <memory>
#include <vector>

// Watches the hold key system-wide for hold-to-record: the key-down callback runs when the key goes
// down and the key-up callback when it comes up, both on a later turn of the scheduler's (main)
// thread, in the order of the transitions. Idle until start(). While running it checks its event
// source every 3 seconds, re-enables it when disabled and stops itself when that fails. Its
// progress goes to standard error as "[FnKeyMonitor] ..." lines.
//
// The hold key stands in for Fn, which most PC keyboards never send to the system; the "tap" of the
// lines is the event source, and a disabled tap is a source that stopped delivering (on X11: its
// display connection was lost or its raw-key selection is gone). Observing does not consume the
// key, so other applications still see it.
class FnKeyMonitor {
public:
    // `candidates` are tried in order by every start() that needs a new event source.
    FnKeyMonitor(Scheduler &scheduler, std::vector<HoldKeyEventSourceCandidate> candidates);
    // Stops a running monitor: its source and timer never outlive it.
    ~FnKeyMonitor();
    FnKeyMonitor(const FnKeyMonitor &) = delete;
    FnKeyMonitor &operator=(const FnKeyMonitor &) = delete;

    // Read when a transition's callback runs, not when the transition happens.
    void setOnFnKeyDown(std::function<void()> callback) { m_onFnKeyDown = std::move(callback); }
    void setOnFnKeyUp(std::function<void()> callback) { m_onFnKeyUp = std::move(callback); }

    // True when an event source runs afterwards; false when none could be created.
    bool start();
    // Safe in any state. A key held now gets no key-up callback.
    void stop();
    // An event source exists and is enabled.
    bool isRunning() const;

private:
    void handleEvent(const HoldKeyEvent &event);
    void checkHealth();
    void scheduleCallback(std::function<void()> FnKeyMonitor::*callback);

    Scheduler &m_scheduler;
    const std::vector<HoldKeyEventSourceCandidate> m_candidates;
    std::function<void()> m_onFnKeyDown;
    std::function<void()> m_onFnKeyUp;
    std::unique_ptr<HoldKeyEventSource> m_eventSource;
    ScheduledTimer m_healthCheckTimer;
    bool m_fnIsDown = false;
    // Callbacks already scheduled hold this weakly and do nothing once the monitor is gone.
    const std::shared_ptr<bool> m_lifetime = std::make_shared<bool>(true);
};
