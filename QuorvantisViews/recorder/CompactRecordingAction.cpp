// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompactRecordingAction.h"

#include <QuorvantisProduct/session/ProductSession.h>

// Maps the recording phase to the actions a compact menu offers, and carries a chosen action out
// on the session. The menu is derived from the phase alone plus the account state, whereas
// perform() reads the session again, so a choice made from an outdated menu does nothing. Starting
// has a detour: when a local speech model is needed but none is set, the transcription settings
// open instead of a recording.
CompactRecordingMenuActions CompactRecordingAction::menuActions(RecordingPhase phase, bool isAccountTransitioning)
{
    switch (phase) {
    case RecordingPhase::ready:
    case RecordingPhase::failed:
        // An account change withholds only the start; a running or paused recording keeps its stop
        // and pause actions.
        if (isAccountTransitioning)
            return {};
        return { .record = start };
    case RecordingPhase::starting:
    case RecordingPhase::finalizing:
        return {};
    case RecordingPhase::recording:
        return { .record = stop, .pause = pause };
    case RecordingPhase::paused:
        return { .record = stop, .pause = resume };
    }
    return {};
}

QString CompactRecordingAction::menuTitle() const
{
    switch (m_case) {
    case start:
        return QStringLiteral("Start Recording");
    case pause:
        return QStringLiteral("Pause");
    case resume:
        return QStringLiteral("Resume");
    case stop:
        return QStringLiteral("Stop Recording");
    }
    return {};
}

// Returns true only when the start was diverted to the transcription settings; a start, pause,
// resume or stop returns false, whether or not it acted.
bool CompactRecordingAction::perform(ProductSession &session) const
{
    const SessionSnapshot &snapshot = session.snapshot();
    switch (m_case) {
    case start:
        if (snapshot.isBusy() || session.isAccountTransitioning())
            return false;
        // Checked before start(), so no recording begins without its model. Compact mode is left
        // first, then the settings page is opened.
        if (startOpensTranscriptionSettings(session)) {
            session.setCompact(false);
            openTranscriptionSettingsForModel(session);
            return true;
        }
        // start() asks for a sign-in when no account may record.
        session.start();
        return false;
    case pause:
        // Pause and resume make the same pauseResume() call, so the phase test is what keeps an
        // outdated Pause from resuming a paused recording, and the reverse.
        if (snapshot.phase == RecordingPhase::recording)
            session.pauseResume();
        return false;
    case resume:
        if (snapshot.phase == RecordingPhase::paused)
            session.pauseResume();
        return false;
    case stop:
        if (snapshot.isCapturing())
            session.stop();
        return false;
    }
    return false;
}

// All four conditions must hold. Without a recording account the result is false, so perform()
// goes on to start() and its sign-in request comes before any talk of a model.
bool startOpensTranscriptionSettings(const ProductSession &session)
{
    return session.hasRecordingAccount() && !session.isPreview()
        && session.preferences().mode == TranscriptionMode::local && session.preferences().localModelPath.isEmpty();
}

// Opens the page where the model is chosen and sets the message that says why the user was brought
// there.
void openTranscriptionSettingsForModel(ProductSession &session)
{
    session.openSettings(SettingsPage::transcription);
    session.setErrorMessage(kSpeechModelNeeded);
}
