// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecorderPageRules.h"

// Turns the session's published values into what the recorder page shows: the section, the spacing
// and the wording. Each function depends on its arguments alone, so the same snapshot gives the
// same page and nothing has to be called in order. Most choose by the recording phase. The status,
// live transcript and finishing message first let a message from the snapshot take precedence over
// their fixed wording.
RecorderSection recorderSection(RecordingPhase phase)
{
    switch (phase) {
    case RecordingPhase::recording:
    case RecordingPhase::paused:
        return RecorderSection::capturing;
    case RecordingPhase::finalizing:
        return RecorderSection::finalizing;
    case RecordingPhase::ready:
    case RecordingPhase::starting:
    case RecordingPhase::failed:
        break;
    }
    return RecorderSection::idle;
}

// Goes through recorderSection, so the spacing cannot disagree with the section on screen:
// starting counts as idle and gets 70, paused counts as capturing and gets 25.
int recorderTopSpacing(RecordingPhase phase)
{
    return recorderSection(phase) == RecorderSection::idle ? 70 : 25;
}

QString recorderStatus(const SessionSnapshot &snapshot)
{
    // A transcription message wins in every phase, so it can stand in place of "Recording" or
    // "Paused"; the phase is looked at only without one.
    if (const std::optional<QString> message = snapshot.transcriptionStatusMessage())
        return *message;
    switch (snapshot.phase) {
    case RecordingPhase::ready:
        // The fallback applies only when no detail is set; a detail that is set but empty is shown
        // as it is, unlike in the starting phase below.
        return snapshot.statusDetail.value_or(QStringLiteral("Ready to record"));
    case RecordingPhase::starting: {
        // Trimmed before the test, so a missing, empty or blank detail such as "  " gives
        // "Starting microphone…", and the line never goes blank while the microphone starts.
        const QString detail = snapshot.statusDetail.value_or(QString()).trimmed();
        return detail.isEmpty() ? QStringLiteral("Starting microphone…") : detail;
    }
    case RecordingPhase::recording:
        return QStringLiteral("Recording");
    case RecordingPhase::paused:
        return QStringLiteral("Paused");
    case RecordingPhase::finalizing:
        return snapshot.statusDetail.value_or(QStringLiteral("Finishing transcript…"));
    case RecordingPhase::failed:
        // A failed phase covers two outcomes: a recording in which no speech was found is told
        // apart by its live transcription state, and any other failure reads as an interruption.
        return snapshot.liveTranscriptionState == LiveTranscriptionState::noSpeech() ? QStringLiteral("No speech detected")
                                                                                     : QStringLiteral("Recording interrupted");
    }
    // Reached only by a value outside the cases above. With no default in the switch, a compiler
    // can warn when a new phase has no status.
    return {};
}

// Follows what a press means in each phase, so paused shares "Stop recording" with recording, and
// failed shares "Start recording" with ready.
QString recordButtonName(RecordingPhase phase)
{
    switch (phase) {
    case RecordingPhase::finalizing:
        return QStringLiteral("Finishing transcript");
    case RecordingPhase::starting:
        return QStringLiteral("Starting microphone");
    case RecordingPhase::recording:
    case RecordingPhase::paused:
        return QStringLiteral("Stop recording");
    case RecordingPhase::ready:
    case RecordingPhase::failed:
        break;
    }
    return QStringLiteral("Start recording");
}

QString liveTranscriptText(const SessionSnapshot &snapshot)
{
    // Text already transcribed stays on screen whatever the status says; a status explanation, and
    // then the phase's placeholder, fill the view only while there is no text.
    if (!snapshot.liveText.isEmpty())
        return snapshot.liveText;
    if (const std::optional<QString> message = snapshot.explainedTranscriptionStatus())
        return *message;
    return snapshot.phase == RecordingPhase::paused ? QStringLiteral("Recording paused.") : QStringLiteral("Listening…");
}

QString finalizingMessage(const SessionSnapshot &snapshot, TranscriptionMode mode)
{
    // The explanation comes first because the sentences below assume that the transcript is simply
    // on its way; they differ only in where that work is done.
    if (const std::optional<QString> message = snapshot.explainedTranscriptionStatus())
        return *message;
    return mode == TranscriptionMode::hosted ? QStringLiteral("Recording stopped. Waiting for the final transcript.")
                                             : QStringLiteral("Recording stopped. Finishing the transcript on this computer.");
}

QString transcriptionLine(TranscriptionMode mode)
{
    return mode == TranscriptionMode::hosted ? QStringLiteral("Hosted transcription")
                                             : QStringLiteral("Local transcription · On this computer");
}

// All three conditions must hold. Any non-empty path counts as a model here; the file itself is
// not looked at.
bool showsLocalTranscriptionSetup(bool isPreview, TranscriptionMode mode, const QString &localModelPath)
{
    return !isPreview && mode == TranscriptionMode::local && localModelPath.isEmpty();
}

// Only the starting phase qualifies: "Allow microphone access to record" gives true there and
// false once the phase is recording. The match ignores case and accepts the words anywhere in the
// detail; without a detail the answer is false.
bool showsMicrophoneAccessHint(const SessionSnapshot &snapshot)
{
    // Matches the recording engine's status "Allow microphone access to record"
    // (QuorvantisLib/engine/RecordingEngine.cpp): change the two together.
    return snapshot.phase == RecordingPhase::starting && snapshot.statusDetail
        && snapshot.statusDetail->contains(QStringLiteral("microphone access"), Qt::CaseInsensitive);
}

QString recorderFooter(bool minimizeOnStart)
{
    return minimizeOnStart ? QStringLiteral("Recording minimizes the app so you can keep working.")
                           : QStringLiteral("Your recording stays here while you work.");
}

ConfirmationText discardConfirmation(RecordingPhase phase)
{
    // While finalizing, the audio is described as kept in Library, so the wording speaks of
    // stopping the transcription; in every other phase the recording itself is what goes.
    if (phase == RecordingPhase::finalizing)
        return { .title = QStringLiteral("Stop transcribing?"),
                 .destructive = QStringLiteral("Stop transcribing"),
                 .cancel = QStringLiteral("Keep transcribing"),
                 .message = QStringLiteral("Transcription will stop. Saved audio stays in Library so you can try again.") };
    return { .title = QStringLiteral("Discard this recording?"),
             .destructive = QStringLiteral("Discard recording"),
             .cancel = QStringLiteral("Keep recording"),
             .message = QStringLiteral("The current audio and unsaved transcript will be removed.") };
}

ConfirmationText captureDiscardConfirmation()
{
    return { .title = QStringLiteral("Discard this capture?"),
             .destructive = QStringLiteral("Discard capture"),
             .cancel = QStringLiteral("Keep capture"),
             .message = QStringLiteral("Audio that could not be saved will be removed. Any recording already saved in "
                                       "Library, including its audio, will remain.") };
}
