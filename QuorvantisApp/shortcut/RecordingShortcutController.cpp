// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingShortcutController.h"

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisProduct/session/ProductSession.h>

// Arms and disarms the registration as the preferences change, and carries a completed gesture
// from enqueueKeyUp() through a deferred launch to toggle(). enqueueKeyUp() copies the generations
// and the capture state of that moment, and toggle() drops the request when a generation has
// moved. m_generation rises with each update that changes the arming and with shutdown(), so a
// toggle queued under an earlier arming does nothing.
RecordingShortcutController::RecordingShortcutController(ProductSession &session,
    std::unique_ptr<RecordingShortcutRegistration> registration)
    : m_session(&session)
    , m_registration(std::move(registration))
{
}

RecordingShortcutController::~RecordingShortcutController() = default;

void RecordingShortcutController::update(const ProductPreferences &preferences)
{
    if (!m_session || m_session->isPreview() || m_terminated)
        return;
    const bool enabled = preferences.recordingShortcutEnabled;
    const RecordingShortcutTrigger trigger = preferences.recordingShortcutTrigger;
    // A trigger chosen while disabled is read again when the shortcut is enabled.
    if (enabled == m_enabled && (!enabled || trigger == m_trigger))
        return;

    ++m_generation;
    m_session->shortcutSetup()->finishCheck();
    // configure() is allowed only while disarmed, so the old trigger is disarmed before a new one
    // is set.
    if (m_enabled)
        m_registration->disable();
    m_enabled = enabled;
    if (!enabled)
        return;
    // Stored only when enabling, so while disabled m_trigger keeps the trigger last armed.
    m_trigger = trigger;
    m_registration->configure(trigger);
    // The registration takes its handler once, and installing it also arms; later rounds need only
    // enable().
    if (m_installed) {
        m_registration->enable();
        return;
    }
    m_installed = true;
    const QPointer<RecordingShortcutController> self(this);
    m_registration->installKeyUpHandler([self] {
        if (self)
            self->enqueueKeyUp();
    });
}

void RecordingShortcutController::shutdown()
{
    if (m_terminated)
        return;
    m_terminated = true;
    ++m_generation;
    if (m_session)
        m_session->shortcutSetup()->finishCheck();
    if (m_enabled) {
        m_enabled = false;
        m_registration->disable();
    }
}

void RecordingShortcutController::enqueueKeyUp()
{
    if (!m_enabled || m_terminated || !m_session)
        return;
    // A gesture while the shortcut test listens belongs to the test.
    if (m_session->shortcutSetup()->receivedGesture())
        return;
    const quint64 diagnosticGeneration = m_session->shortcutSetup()->diagnosticGeneration();
    if (m_session->isAccountTransitioning())
        return;
    // A session that is starting or finalizing can take neither a start nor a stop, so the gesture
    // is dropped, not kept for later.
    const RecordingPhase phase = m_session->snapshot().phase;
    if (phase == RecordingPhase::starting || phase == RecordingPhase::finalizing)
        return;

    const QPointer<RecordingShortcutController> self(this);
    // The controller may be destroyed before the launched task runs, so the task holds it weakly
    // and carries the state of the gesture by value.
    launch(this,
        [self, controlGeneration = m_generation, diagnosticGeneration,
            recordingControlGeneration = m_session->recordingControlGeneration(),
            wasCapturing = m_session->snapshot().isCapturing()]() -> QCoro::Task<void> {
            if (self)
                self->toggle(controlGeneration, diagnosticGeneration, recordingControlGeneration, wasCapturing);
            co_return;
        });
}

void RecordingShortcutController::toggle(quint64 controlGeneration, quint64 diagnosticGeneration,
    quint64 recordingControlGeneration, bool wasCapturing)
{
    if (!m_enabled || m_terminated || m_generation != controlGeneration)
        return;
    ProductSession *const session = m_session;
    if (!session || session->isPreview() || !session->preferences().recordingShortcutEnabled)
        return;
    // A shortcut test that is open now, or that moved its generation since the gesture, cancels
    // the toggle.
    const RecordingShortcutSetup &setup = *session->shortcutSetup();
    if (setup.diagnosticGeneration() != diagnosticGeneration || setup.check() != RecordingShortcutSetup::Check::closed)
        return;
    // A capture that began or ended meanwhile cancels the toggle instead of reversing it.
    if (session->recordingControlGeneration() != recordingControlGeneration || session->isAccountTransitioning())
        return;
    // The direction was fixed at the gesture: one made while capturing can only stop, so it starts
    // nothing if the capture has ended by now.
    if (wasCapturing) {
        if (session->snapshot().isCapturing())
            session->stop();
        return;
    }
    const RecordingPhase phase = session->snapshot().phase;
    if (phase == RecordingPhase::ready || phase == RecordingPhase::failed)
        session->start();
}
