// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlOperations.h"

#include <QuorvantisControlIntegration/protocol/ControlFailure.h>
#include <QuorvantisControlIntegration/router/ControlParameters.h>
#include <QuorvantisControlIntegration/router/ControlSessionState.h>

#include <QuorvantisProduct/session/ProductSession.h>

namespace controlOperations {

namespace {

// Pauses or resumes the capture, only from `phase`.
ControlValue switchPause(ProductSession &session, const ControlValue::Object &parameters, RecordingPhase phase)
{
    controlParameters::keys(parameters, {});
    // Both directions end in the same pauseResume call, so this test is what keeps a repeated
    // pause from resuming the capture.
    if (session.snapshot().phase != phase)
        throw ControlFailure(ControlCode::invalidState, QStringLiteral("This action is unavailable in the current recording phase."));
    session.pauseResume();
    return controlSessionState::accepted(session);
}

}

// The checks run from parameters to idle state to account, and session.start can still refuse
// after them. It does so by returning a sentence, so an empty result is the one that means the
// start was taken.
ControlValue startRecording(ProductSession &session, const ControlValue::Object &parameters)
{
    controlParameters::keys(parameters, {});
    controlSessionState::requireIdle(session);
    if (!session.hasRecordingAccount())
        throw ControlFailure(ControlCode::notSignedIn,
            QStringLiteral("Sign in before recording. Local remains free and works offline after initial signup."));
    // Cleared once the guards have passed but before start, because clearing it later would wipe
    // the sentence that a refused start shows in the window.
    session.setErrorMessage(std::nullopt);
    // What the session still refuses at once (quitting, a keyring to unlock, a capture to save again
    // or discard) is told with the window's sentence: nothing began.
    if (const std::optional<QString> refusal = session.start())
        throw ControlFailure(ControlCode::unavailable, *refusal);
    return controlSessionState::accepted(session);
}

ControlValue stopRecording(ProductSession &session, const ControlValue::Object &parameters)
{
    controlParameters::keys(parameters, {});
    // This test is narrower than the isBusy test in cancelRecording: while a recording is still
    // starting up, stop is refused and cancel is allowed.
    if (!session.snapshot().isCapturing())
        throw ControlFailure(ControlCode::notRecording,
            QStringLiteral("Stop requires a recording or paused session. Cancel can also end startup."));
    session.stop();
    return controlSessionState::accepted(session);
}

ControlValue cancelRecording(ProductSession &session, const ControlValue::Object &parameters)
{
    controlParameters::keys(parameters, {});
    // Any busy phase will do, startup included. Without the test, discard would be called with
    // nothing to end.
    if (!session.snapshot().isBusy())
        throw ControlFailure(ControlCode::notRecording, QStringLiteral("There is no active recording to cancel."));
    session.discard();
    return controlSessionState::accepted(session);
}

// A second pause finds the phase already paused and fails with invalidState, leaving the capture
// as it is.
ControlValue pauseRecording(ProductSession &session, const ControlValue::Object &parameters)
{
    return switchPause(session, parameters, RecordingPhase::recording);
}

// Requires the paused phase, so a resume sent during startup or while recording is refused and
// does not pause the capture.
ControlValue resumeRecording(ProductSession &session, const ControlValue::Object &parameters)
{
    return switchPause(session, parameters, RecordingPhase::paused);
}

ControlValue setCompactWindow(ProductSession &session, const ControlValue::Object &parameters)
{
    const QString enabledKey = QStringLiteral("enabled");
    controlParameters::keys(parameters, { enabledKey });
    // A missing "enabled" counts as true, so "window.compact" without parameters turns the compact
    // window on and only an explicit false turns it off. There is no idle or phase guard, so this
    // also works during a recording.
    session.setCompact(controlParameters::boolean(parameters, enabledKey, true));
    return controlSessionState::accepted(session);
}

}
