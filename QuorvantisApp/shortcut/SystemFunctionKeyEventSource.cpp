// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemFunctionKeyEventSource.h"

#include <QPointer>

// Keeps a tap driver installed while started and routes its inputs through receive(), which checks
// the trust, lets the filter decide and tells the handler. Start, activation, a trust change and
// wake all lead to refresh(), the one place that installs the driver. Lost trust, sleep, a failed
// install and a status from the driver all lead to interrupt(). m_generation ties the driver's
// callbacks to one installation, and shows code that has just called out whether the source was
// stopped or restarted meanwhile.
SystemFunctionKeyEventSource::SystemFunctionKeyEventSource(std::unique_ptr<FunctionKeyTapDriver> tap,
    std::function<bool()> checkTrust, TrustWatch watchTrust, std::shared_ptr<ActivationNotifications> notifications,
    std::shared_ptr<SleepNotifications> sleepNotifications)
    : m_tap(std::move(tap))
    , m_checkTrust(std::move(checkTrust))
    , m_watchTrust(std::move(watchTrust))
    , m_notifications(std::move(notifications))
    , m_sleepNotifications(std::move(sleepNotifications))
{
}

SystemFunctionKeyEventSource::~SystemFunctionKeyEventSource()
{
    // Reports stopped to a status callback that is still set, so a client that must not hear it
    // clears the callback first.
    stop();
}

void SystemFunctionKeyEventSource::start(Handler handler)
{
    stop();
    m_handler = std::move(handler);
    m_activation = m_notifications->subscribe(*this, [this] { refresh(); });
    m_trustChange = m_watchTrust(*this, [this] { refresh(); });
    m_sleep = connect(m_sleepNotifications.get(), &SleepNotifications::willSleep, this,
        [this] { interrupt(FunctionKeyEventSourceStatus::interrupted); });
    m_wake = connect(m_sleepNotifications.get(), &SleepNotifications::didWake, this, [this] { refresh(); });
    // Comes last because refresh() does nothing without the handler and may report a status at
    // once.
    refresh();
}

void SystemFunctionKeyEventSource::stop()
{
    // With the handler gone, refresh(), receive() and interrupt() do nothing if they are called
    // during the teardown below.
    m_handler = {};
    ++m_generation;
    m_filter.state = FunctionKeyTapFilter::State::nativeUntilRelease();
    m_tap->stop();
    m_activation.reset();
    disconnect(m_trustChange);
    disconnect(m_sleep);
    disconnect(m_wake);
    if (m_status != FunctionKeyEventSourceStatus::stopped)
        setStatus(FunctionKeyEventSourceStatus::stopped);
}

FunctionKeyTapDecision SystemFunctionKeyEventSource::receive(const FunctionKeyInput &input, quint64 generation)
{
    if (generation != m_generation || !m_handler)
        return FunctionKeyTapDecision::pass();
    const bool pending = m_filter.state.stateCase() == FunctionKeyTapFilter::State::Case::pending;
    // A chord matters only while a press is held back, so in the other states it skips the trust
    // query.
    if ((!input.isChord() || pending) && !m_checkTrust()) {
        interrupt(FunctionKeyEventSourceStatus::permissionRequired);
        return FunctionKeyTapDecision::pass();
    }
    const FunctionKeyTapDecision decision = m_filter.consume(input);
    // A copy, because the handler may stop or restart the source and so replace m_handler while it
    // runs.
    const Handler handler = m_handler;
    switch (decision.decisionCase()) {
    case FunctionKeyTapDecision::Case::bufferDown:
        // The handler learns of the press at once, although its event is held back; a later chord
        // takes it back if no tap comes of it.
        handler(input);
        break;
    case FunctionKeyTapDecision::Case::completeTap:
        handler(FunctionKeyInput::function(false, false, decision.releasedAt()));
        break;
    case FunctionKeyTapDecision::Case::forwardDownAndPass:
        handler(FunctionKeyInput::chord());
        break;
    case FunctionKeyTapDecision::Case::pass:
    case FunctionKeyTapDecision::Case::consume:
        break;
    }
    return decision;
}

void SystemFunctionKeyEventSource::refresh()
{
    if (!m_handler)
        return;
    if (!m_checkTrust()) {
        interrupt(FunctionKeyEventSourceStatus::permissionRequired);
        return;
    }
    if (!m_tap->isInstalled()) {
        const quint64 generation = ++m_generation;
        // Inputs that arrive before the key's state has been read below pass untouched.
        m_filter.state = FunctionKeyTapFilter::State::nativeUntilRelease();
        const QPointer<SystemFunctionKeyEventSource> self(this);
        const bool installed = m_tap->install(
            [self, generation](const FunctionKeyInput &input) {
                return self ? self->receive(input, generation) : FunctionKeyTapDecision::pass();
            },
            [self, generation](FunctionKeyEventSourceStatus status) {
                if (self && self->m_generation == generation)
                    self->interrupt(status);
            });
        // A callback during install() may have interrupted, stopped or restarted the source; the
        // newer generation then owns the state.
        if (generation != m_generation || !m_handler)
            return;
        if (!installed || !m_tap->isInstalled()) {
            interrupt(FunctionKeyEventSourceStatus::unavailable);
            return;
        }
        // A press that began before the tap was there passes natively until its release.
        m_filter.state = m_tap->isTapKeyDown() ? FunctionKeyTapFilter::State::nativeUntilRelease()
                                               : FunctionKeyTapFilter::State::idle();
    }
    if (m_status != FunctionKeyEventSourceStatus::ready)
        setStatus(FunctionKeyEventSourceStatus::ready);
}

void SystemFunctionKeyEventSource::interrupt(FunctionKeyEventSourceStatus status)
{
    if (!m_handler)
        return;
    const quint64 generation = ++m_generation;
    m_filter.state = FunctionKeyTapFilter::State::nativeUntilRelease();
    m_tap->stop();
    const Handler handler = m_handler;
    // The chord goes out before the status, so a client drops its half-made tap first.
    handler(FunctionKeyInput::chord());
    // If the handler stopped or restarted the source, this status is out of date and is not set.
    if (generation == m_generation && m_handler && m_status != status)
        setStatus(status);
}

void SystemFunctionKeyEventSource::setStatus(FunctionKeyEventSourceStatus status)
{
    // Stored before the call, so a client that reads status() inside its callback sees the new
    // value.
    m_status = status;
    if (const StatusDidChange statusDidChange = m_statusDidChange)
        statusDidChange(status);
}
