// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingShortcutSetup.h"

#include <QuorvantisFoundation/DeferredLauncher.h>


#include <chrono>

// Tracks the shortcut's availability and runs the shortcut test. A test opens in `listening` with
// a cancellable wait beside it, and whichever comes first decides it: a gesture gives `received`,
// the end of the wait gives `notDetected`. The test generation, the cancellation token and the
// check's state together keep a wait that belongs to an earlier test from changing a later one.
RecordingShortcutSetup::RecordingShortcutSetup(Wait wait)
    : m_wait(std::move(wait))
{
}

RecordingShortcutSetup::~RecordingShortcutSetup()
{
    cancelTimeout();
}

std::shared_ptr<RecordingShortcutSetup> RecordingShortcutSetup::withDefaultWait(Scheduler &scheduler)
{
    return std::make_shared<RecordingShortcutSetup>([&scheduler](CancellationToken cancellation) {
        return scheduler.sleep(std::chrono::seconds(12), std::move(cancellation));
    });
}

void RecordingShortcutSetup::setAvailability(Availability availability)
{
    // Announced before the store, here and in the two setters below, so a directly connected slot
    // that reads the getter still sees the old value.
    Q_EMIT changed();
    m_availability = availability;
}

void RecordingShortcutSetup::setCheck(Check check)
{
    Q_EMIT changed();
    m_check = check;
}

void RecordingShortcutSetup::setGestureVerified(bool verified)
{
    Q_EMIT changed();
    m_gestureVerified = verified;
}

bool RecordingShortcutSetup::canCheck() const
{
    return m_availability == Availability::configured || m_availability == Availability::ready;
}

QString RecordingShortcutSetup::statusLabel() const
{
    switch (m_availability) {
    case Availability::off:
        return tr("Off");
    case Availability::chooseShortcut:
        return tr("Choose a shortcut");
    case Availability::configured:
        return m_gestureVerified ? tr("Shortcut detected") : tr("Configured — test shortcut");
    case Availability::ready:
        return tr("Ready");
    case Availability::permissionRequired:
        return tr("Accessibility access needed");
    case Availability::unavailable:
        return tr("Shortcut unavailable");
    case Availability::interrupted:
        return tr("Shortcut interrupted");
    }
    Q_UNREACHABLE();
}

QString RecordingShortcutSetup::explanation() const
{
    switch (m_availability) {
    case Availability::off:
        return tr("Enable a shortcut to start and stop recording from any app.");
    case Availability::chooseShortcut:
        return tr("Record a key combination or choose F5.");
    case Availability::configured:
        return tr("Test the shortcut to check that it reaches Quorvantis on this keyboard.");
    case Availability::ready:
        return tr("Tap once to start. Tap again to stop.");
    case Availability::permissionRequired:
        return tr("Turn on your desktop's accessibility support, then return here.");
    case Availability::unavailable:
        return tr("Your desktop could not activate this shortcut. Choose another key combination or check "
                  "Accessibility access.");
    case Availability::interrupted:
        return tr("Your desktop interrupted this shortcut. Return to Quorvantis to retry, or choose another key "
                  "combination.");
    }
    Q_UNREACHABLE();
}

void RecordingShortcutSetup::finishCheck()
{
    // Waits started earlier carry the old number: if a test began in generation 5, closing it
    // makes this 6, and its wait no longer matches when it resumes.
    ++m_diagnosticGeneration;
    cancelTimeout();
    setCheck(Check::closed);
}

bool RecordingShortcutSetup::receivedGesture()
{
    // Recorded even with no check open, so ordinary use of the shortcut also turns the
    // `configured` label into "Shortcut detected".
    setGestureVerified(true);
    // Any state but `closed` takes the gesture, so one that comes after `notDetected` still turns
    // the result into `received`.
    if (m_check == Check::closed)
        return false;
    cancelTimeout();
    setCheck(Check::received);
    return true;
}

void RecordingShortcutSetup::beginCheck()
{
    if (!canCheck())
        return;
    // Ends any earlier test first, and raises the generation that the wait launched below
    // captures.
    finishCheck();
    setCheck(Check::listening);
    CancellationSource &timeout = m_timeout.emplace();
    // The coroutine gets a guarded pointer and its own copy of the wait, so it can outlive the
    // model without reading a member of it.
    launch(this, [setup = QPointer(this), wait = m_wait, generation = m_diagnosticGeneration,
                     cancellation = timeout.token()] {
        return awaitTimeout(setup, wait, generation, cancellation);
    });
}

QCoro::Task<void> RecordingShortcutSetup::awaitTimeout(QPointer<RecordingShortcutSetup> setup, Wait wait,
    quint64 generation, CancellationToken cancellation)
{
    try {
        QCoro::Task<void> waited = wait(cancellation);
        co_await std::move(waited);
    } catch (const CancellationError &) {
        co_return;
    }
    // A check closed, restarted or answered meanwhile is left as it is.
    if (!setup || cancellation.isCancelled() || setup->m_diagnosticGeneration != generation
        || setup->m_check != Check::listening)
        co_return;
    // The wait has run out, so its source is dropped without a cancel, and `hasTimeout()` is
    // already false when the result is announced.
    setup->m_timeout.reset();
    setup->setCheck(Check::notDetected);
}

void RecordingShortcutSetup::cancelTimeout()
{
    // The member is emptied before the cancel, so code that runs because of the cancel finds no
    // time-out held. With none held, this does nothing.
    if (auto timeout = std::exchange(m_timeout, std::nullopt))
        timeout->cancel();
}
