// SPDX-License-Identifier: GPL-3.0-or-later
#include "FnKeyMonitor.h"

#include <cstdio>

namespace {

// Turns hold-key events into callbacks for real transitions only. start() takes the first
// candidate that yields a source and begins a repeating health check; handleEvent() compares each
// event with m_fnIsDown and posts a callback to the scheduler when the state changes. stop()
// returns the monitor to idle, both for its owner and when a disabled source cannot be revived.
constexpr std::chrono::seconds kHealthCheckInterval(3);

void writeLine(const QString &message)
{
    std::fprintf(stderr, "[FnKeyMonitor] %s\n", qUtf8Printable(message));
}

QString fnKeyMonitorBoolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

FnKeyMonitor::FnKeyMonitor(Scheduler &scheduler, std::vector<HoldKeyEventSourceCandidate> candidates)
    : m_scheduler(scheduler)
    , m_candidates(std::move(candidates))
{
}

FnKeyMonitor::~FnKeyMonitor()
{
    stop();
}

bool FnKeyMonitor::isRunning() const
{
    return m_eventSource && m_eventSource->isEnabled();
}

bool FnKeyMonitor::start()
{
    if (m_eventSource) {
        if (m_eventSource->isEnabled()) {
            writeLine(QStringLiteral("Already running"));
            return true;
        }
        writeLine(QStringLiteral("Existing tap is disabled — discarding it before retry"));
        // Also cancels the old health check, so the retry does not start a second one beside it.
        stop();
    }
    for (const HoldKeyEventSourceCandidate &candidate : m_candidates) {
        writeLine(QStringLiteral("Trying event tap: ") + candidate.label);
        // The source belongs to this monitor and dies with it, so its handler may hold `this`.
        auto source = candidate.create([this](const HoldKeyEvent &event) { handleEvent(event); });
        if (!source)
            continue;
        m_eventSource = std::move(source);
        writeLine(QStringLiteral("Event tap ready: ") + candidate.label);
        m_healthCheckTimer = m_scheduler.scheduleRepeating(kHealthCheckInterval, [this] { checkHealth(); });
        return true;
    }
    writeLine(QStringLiteral("Failed to create any event tap"));
    return false;
}

void FnKeyMonitor::stop()
{
    m_healthCheckTimer.cancel();
    m_eventSource.reset();
    // If this stayed true, the first press after a restart would look like a repeat and be
    // dropped.
    m_fnIsDown = false;
}

void FnKeyMonitor::checkHealth()
{
    // The pointer needs no test: start() schedules this check after setting the source, and stop()
    // cancels it before dropping the source.
    if (m_eventSource->isEnabled())
        return;
    writeLine(QStringLiteral("Tap was disabled, re-enabling"));
    m_eventSource->enable();
    if (m_eventSource->isEnabled())
        return;
    // Tried again only when the owner calls start().
    writeLine(QStringLiteral("Re-enable failed — tearing down"));
    stop();
}

void FnKeyMonitor::handleEvent(const HoldKeyEvent &event)
{
    // This event is about the source, not the key, so m_fnIsDown stays as it is. If enabling fails
    // here, the next health check tries once more before tearing down.
    if (event.type == HoldKeyEvent::Type::sourceDisabled) {
        m_eventSource->enable();
        return;
    }
    const bool fnPressed = event.type == HoldKeyEvent::Type::keyPress;
    writeLine(QStringLiteral("%1 keyCode=%2 fnPressed=%3 fnIsDown=%4")
                  .arg(fnPressed ? QStringLiteral("keyPress") : QStringLiteral("keyRelease"))
                  .arg(event.keyCode)
                  .arg(fnKeyMonitorBoolText(fnPressed), fnKeyMonitorBoolText(m_fnIsDown)));
    if (fnPressed == m_fnIsDown)
        return;   // a repeat while down, or a release of a press seen before start()
    // Press, press, release thus gives one key-down and one key-up callback.
    m_fnIsDown = fnPressed;
    if (fnPressed) {
        writeLine(QStringLiteral("fn DOWN — starting recording"));
        scheduleCallback(&FnKeyMonitor::m_onFnKeyDown);
    } else {
        scheduleCallback(&FnKeyMonitor::m_onFnKeyUp);
    }
}

// Takes a pointer to the member, not a copy of the function, so the posted call finds whichever
// callback is set by then; an empty one is skipped.
void FnKeyMonitor::scheduleCallback(std::function<void()> FnKeyMonitor::*callback)
{
    m_scheduler.post([this, lifetime = std::weak_ptr<bool>(m_lifetime), callback] {
        if (lifetime.expired())
            return;
        if (const std::function<void()> &call = this->*callback)
            call();
    });
}
