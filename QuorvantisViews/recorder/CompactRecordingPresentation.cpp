// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompactRecordingPresentation.h"

// Reduces a session snapshot to what the recorder shows, with one switch over the phase. The
// constructor first prepares two optional texts, the trimmed detail and the transcription status,
// and each phase picks its message from them or falls back to a fixed one. Fields that a phase
// does not set keep the defaults given in the header, such as no meter, no actions and zero
// elapsed time.
std::optional<QString> trimmedStatusDetail(const std::optional<QString> &detail)
{
    if (!detail)
        return std::nullopt;
    QString trimmed = detail->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

CompactRecordingPresentation::CompactRecordingPresentation(const SessionSnapshot &snapshot, TranscriptionMode mode,
                                                           bool hasRecordingAccount)
{
    const std::optional<QString> detail = trimmedStatusDetail(snapshot.statusDetail);
    // The line is short: the reason the provider gave, when it gave one, says more than the
    // general message, which the indicator, the time and the meter already tell.
    std::optional<QString> status = snapshot.transcriptionStatusMessage();
    // A reason only replaces a status message that exists; a reason without one is not shown.
    if (status && snapshot.liveTranscriptionState.reason())
        status = snapshot.liveTranscriptionState.reason();
    switch (snapshot.phase) {
    case RecordingPhase::ready:
        // Signed out, a start is refused: the line says what it needs.
        message = detail.value_or(hasRecordingAccount ? QStringLiteral("Ready to record")
                                                      : QStringLiteral("Sign in to start recording"));
        indicator = CompactRecordingIndicator::idle;
        primaryAction = CompactRecordingAction::start;
        break;
    case RecordingPhase::starting:
        // The status wins over the detail, and the fixed text comes last. Finalizing follows the
        // same order.
        message = status.value_or(detail.value_or(QStringLiteral("Starting microphone…")));
        indicator = CompactRecordingIndicator::progress;
        break;
    case RecordingPhase::recording:
        elapsed = snapshot.elapsed;
        if (status)
            message = *status;
        else if (!snapshot.liveText.isEmpty())
            message = snapshot.liveText;
        else
            message = mode == TranscriptionMode::hosted ? QStringLiteral("Listening…") : QStringLiteral("Recording locally…");
        indicator = CompactRecordingIndicator::recording;
        levels = snapshot.levels;
        showsMeter = true;
        // True exactly when the message chosen above is the live text, since a status message
        // displaces the transcript.
        showsTranscriptPreview = !status && !snapshot.liveText.isEmpty();
        primaryAction = CompactRecordingAction::stop;
        secondaryAction = CompactRecordingAction::pause;
        break;
    case RecordingPhase::paused:
        elapsed = snapshot.elapsed;
        message = status.value_or(QStringLiteral("Paused"));
        indicator = CompactRecordingIndicator::paused;
        // The meter keeps its place while paused, but `levels` stays empty.
        showsMeter = true;
        primaryAction = CompactRecordingAction::stop;
        secondaryAction = CompactRecordingAction::resume;
        break;
    case RecordingPhase::finalizing:
        elapsed = snapshot.elapsed;
        // Tested before the status and the detail, so "Pasted" replaces either of them once
        // delivery is confirmed.
        if (snapshot.showsConfirmedDelivery()) {
            message = QStringLiteral("Pasted");
            indicator = CompactRecordingIndicator::confirmed;
        } else {
            message = status.value_or(detail.value_or(QStringLiteral("Finishing transcript…")));
            indicator = CompactRecordingIndicator::progress;
        }
        break;
    case RecordingPhase::failed:
        // The transcription status is not consulted after a failure; only the detail can replace
        // the fixed text.
        message = detail.value_or(QStringLiteral("Recording interrupted"));
        indicator = CompactRecordingIndicator::failed;
        primaryAction = CompactRecordingAction::start;
        break;
    }
}
