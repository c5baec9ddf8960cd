// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptControlRules.h"

#include <QuorvantisProduct/session/DurationText.h>

using RetryState = TranscriptionRetryStatus::State;

// The state describes one playback for the whole session, so its time, duration and audio URL
// count here only when playbackID is this recording's. Any other recording shows its own length
// and URL, with the time and position at 0.
TranscriptPlayback transcriptPlayback(const RecordingItem &item, const TranscriptSessionState &state,
                                      const QLocale &locale)
{
    const bool current = state.playbackID == item.id;
    const bool playing = current && state.isPlaying;
    TranscriptPlayback playback {
        .playSymbol = playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
        .playName = playing ? QStringLiteral("Pause playback") : QStringLiteral("Play recording"),
        .playEnabled = state.canRequestPlayback,
        .currentTime = durationText(current ? state.playbackTime : 0),
        .totalTime = durationText(item.duration),
        .rateLabel = playbackRateLabel(state.playbackRate, locale),
    };
    // Tested first: a recording that is loading and has no audio URL yet would otherwise match the
    // next branch and show the hint or "Audio unavailable".
    if (state.playbackLoadingID == item.id) {
        playback.middle = TranscriptPlayback::Middle::downloading;
        playback.middleText = QStringLiteral("Downloading audio\u2026");
    } else if (!item.audioURL && !current) {
        // The same flag sets playEnabled, so the download hint appears only beside a button that
        // can be pressed.
        playback.middle = state.canRequestPlayback ? TranscriptPlayback::Middle::downloadHint
                                                   : TranscriptPlayback::Middle::unavailable;
        playback.middleText = state.canRequestPlayback ? QStringLiteral("Download audio to play")
                                                       : QStringLiteral("Audio unavailable");
    } else {
        // A current recording gets here even without an audio URL of its own, since the session's
        // playbackAudioURL is used for it.
        playback.middle = TranscriptPlayback::Middle::waveform;
        playback.waveform = {
            .audioURL = current ? state.playbackAudioURL : item.audioURL,
            .duration = current ? state.playbackDuration : item.duration,
            .enabled = current && state.canSeekPlayback,
        };
        playback.position = current ? state.playbackTime : 0;
    }
    return playback;
}

QString playbackRateLabel(float rate, const QLocale &locale)
{
    // The float is widened to double before it is written. 1.25F is exact in binary and gives
    // "1.25"; a speed such as 1.1F is not, and would show its rounding digits.
    return locale.toString(rate, 'g', QLocale::FloatingPointShortest) + QStringLiteral("\u00D7");
}

TranscriptRetryControls transcriptRetryControls(const RecordingItem &item, const TranscriptSessionState &state)
{
    const TranscriptionRetryStatus &retry = state.transcriptionRetry;
    // There is one retry status for the session, and it may belong to another recording; progress
    // and outcome are shown only on a match.
    const bool mine = retry.recordingId == item.id;
    TranscriptRetryControls controls;
    if (mine && (retry.state == RetryState::running || retry.state == RetryState::cancelling)) {
        const bool cancelling = retry.state == RetryState::cancelling;
        controls.action = TranscriptRetryControls::Action::progress;
        controls.progressText = cancelling ? QStringLiteral("Cancelling transcription\u2026")
                                           : QStringLiteral("Retrying transcription from saved audio\u2026");
        // Once cancelling has begun the row stays, but cancel can't be pressed again.
        controls.cancelEnabled = !cancelling;
    } else if (state.canRetryTranscription) {
        controls.action = TranscriptRetryControls::Action::retry;
        // The button stays in view but disabled while the session is busy, including with another
        // recording's retry.
        controls.retryEnabled = !state.isBusy && !state.isRetryingTranscription && !state.isAccountTransitioning;
        controls.explanation = state.mode == TranscriptionMode::hosted
            ? QStringLiteral("Uses your saved audio and current hosted allowance. Existing text is kept. Nothing is pasted.")
            : QStringLiteral("Transcribes the saved audio on this computer. Existing text is kept. Nothing is pasted.");
    }
    if (!mine)
        return controls;
    // The outcome is set apart from the action: after a failed retry that may be repeated, the
    // button and the failure text are both shown.
    switch (retry.state) {
    case RetryState::completed:
        controls.outcome = QStringLiteral("Transcription recovered.");
        break;
    case RetryState::failed:
        controls.outcome = QStringLiteral("Retry did not complete. Your audio and existing text are still saved.");
        break;
    case RetryState::cancelled:
        controls.outcome = QStringLiteral("Retry cancelled. Your audio and existing text are still saved.");
        break;
    // Named rather than left to a default, so that compiler warnings can point out a state added
    // later.
    case RetryState::idle:
    case RetryState::running:
    case RetryState::cancelling:
        break;
    }
    return controls;
}
