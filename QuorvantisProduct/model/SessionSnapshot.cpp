// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionSnapshot.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {
// Names the recorder phases as text and derives from a snapshot what the recorder may say about
// itself. The phase decides whether work is under way; the live transcription state then decides
// whether a message is due and which one. The results are computed from the snapshot on each call,
// so nothing here needs to be kept in step when a field changes.
constexpr RawValueTable<RecordingPhase, 6> kPhases { {
    { RecordingPhase::ready, "ready" },
    { RecordingPhase::starting, "starting" },
    { RecordingPhase::recording, "recording" },
    { RecordingPhase::paused, "paused" },
    { RecordingPhase::finalizing, "finalizing" },
    { RecordingPhase::failed, "failed" },
} };

std::optional<QString> unavailableMessage(RecordingPhase phase)
{
    // There is no default label, so compilers that check enum switches can report a newly added
    // phase.
    switch (phase) {
    case RecordingPhase::starting:
        return QStringLiteral("Transcription unavailable.");
    case RecordingPhase::recording:
        return QStringLiteral("Transcription unavailable. Audio is still recording.");
    case RecordingPhase::paused:
        return QStringLiteral("Transcription unavailable. Recording is paused.");
    case RecordingPhase::finalizing:
        return QStringLiteral("Transcription unavailable. Recording has stopped.");
    case RecordingPhase::ready:
    case RecordingPhase::failed:
        return std::nullopt;
    }
    Q_UNREACHABLE();
}
}

QString toString(RecordingPhase phase)
{
    return rawValueOf(kPhases, phase);
}

std::optional<RecordingPhase> recordingPhaseFromString(const QString &rawValue)
{
    return valueOfRaw(kPhases, rawValue);
}

bool SessionSnapshot::isBusy() const
{
    // Finalizing counts as busy though no audio is taken any more.
    return phase == RecordingPhase::starting || isCapturing() || phase == RecordingPhase::finalizing;
}

bool SessionSnapshot::isCapturing() const
{
    return phase == RecordingPhase::recording || phase == RecordingPhase::paused;
}

std::optional<QString> SessionSnapshot::transcriptionStatusMessage() const
{
    using Kind = LiveTranscriptionState::Kind;
    const Kind kind = liveTranscriptionState.kind();
    if (kind == Kind::available)
        return std::nullopt;
    // These two kinds take precedence over the phase's sentence: a paused recorder at the hosted
    // limit reports the limit, not the pause. When it is not busy, both fall through to the phase,
    // which gives nothing.
    if (isBusy() && kind == Kind::hostedLimit)
        return QStringLiteral("Hosted limit reached. Finishing and saving your audio…");
    if (isBusy() && kind == Kind::billingIssue)
        return QStringLiteral("Hosted transcription is unavailable. Saving your audio…");
    return unavailableMessage(phase);
}

std::optional<QString> SessionSnapshot::explainedTranscriptionStatus() const
{
    const std::optional<QString> message = transcriptionStatusMessage();
    const std::optional<QString> &reason = liveTranscriptionState.reason();
    // A reason never appears alone: without a message the result is empty, and without a reason
    // the message stands as it is.
    if (!message || !reason)
        return message;
    return *message + QLatin1Char(' ') + *reason;
}

bool SessionSnapshot::showsConfirmedDelivery() const
{
    return phase == RecordingPhase::finalizing && deliveryConfirmed
        && liveTranscriptionState == LiveTranscriptionState::available();
}
