// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/recorder/CompactRecordingPresentation.h>

#include <gtest/gtest.h>

namespace CompactRecordingPresentationTest {
using Indicator = CompactRecordingIndicator;
using Action = CompactRecordingAction;

// Put into every snapshot, whatever its phase, so that an empty list in the presentation shows the
// levels were dropped there and not missing from the input.
const QList<double> kLevels { 0.2, 0.8, 0.5 };

// Builds a snapshot that carries 42.5 seconds and the levels even in phases where they make no
// sense, such as ready. The tests can then tell what the presentation hides from what it was never
// given. The defaults describe a capture with no detail, no live text, working live transcription
// and no confirmed delivery.
SessionSnapshot snapshotOf(RecordingPhase phase, std::optional<QString> detail = std::nullopt, QString liveText = {},
                           LiveTranscriptionState live = LiveTranscriptionState::available(), bool confirmed = false)
{
    return SessionSnapshot { .phase = phase,
                             .elapsed = 42.5,
                             .levels = kLevels,
                             .liveText = std::move(liveText),
                             .statusDetail = std::move(detail),
                             .liveTranscriptionState = live,
                             .deliveryConfirmed = confirmed };
}

// The rows pin which source of text wins. A detail is trimmed, and a blank one counts as none, so
// "   " in ready gives "Ready to record". While starting, the live transcription status beats the
// detail; while recording, it beats the live text, and the detail is ignored.
TEST(CompactRecordingPresentationTest, MessageAndIndicatorFollowThePhase)
{
    const auto unavailable = LiveTranscriptionState::unavailable();
    const auto billing = LiveTranscriptionState::billingIssue();
    // The sentence for unavailable transcription depends on the phase: starting shows just its
    // first part, while recording and paused add what is happening to the audio.
    const QString unavailableWhileRecording = QStringLiteral("Transcription unavailable. Audio is still recording.");
    const struct {
        const char *name;
        SessionSnapshot snapshot;
        TranscriptionMode mode;
        QString message;
        // The mark follows the phase except while finalizing, where a confirmed delivery turns
        // progress into confirmed. A billing issue overrides that confirmation, so the mark stays
        // at progress and the message speaks of saving the audio.
        Indicator indicator;
        // Rows that leave out the last value are signed in. A missing account changes the message
        // only in ready, and there only when no detail is given: "Saved to Library." is shown
        // before the request to sign in, and a capture already recording keeps its own message.
        bool hasRecordingAccount = true;
    } cases[] = {
        { "ready, blank detail", snapshotOf(RecordingPhase::ready, QStringLiteral("   ")), TranscriptionMode::hosted,
          QStringLiteral("Ready to record"), Indicator::idle },
        { "ready, sentence between line breaks", snapshotOf(RecordingPhase::ready, QStringLiteral("\nSaved to Library.\n")),
          TranscriptionMode::hosted, QStringLiteral("Saved to Library."), Indicator::idle },
        { "ready, signed out", snapshotOf(RecordingPhase::ready), TranscriptionMode::local,
          QStringLiteral("Sign in to start recording"), Indicator::idle, false },
        { "ready, signed out, with a detail", snapshotOf(RecordingPhase::ready, QStringLiteral("Saved to Library.")),
          TranscriptionMode::hosted, QStringLiteral("Saved to Library."), Indicator::idle, false },
        { "recording, signed out meanwhile", snapshotOf(RecordingPhase::recording), TranscriptionMode::local,
          QStringLiteral("Recording locally…"), Indicator::recording, false },
        { "ready ignores the live state", snapshotOf(RecordingPhase::ready, std::nullopt, {}, unavailable),
          TranscriptionMode::local, QStringLiteral("Ready to record"), Indicator::idle },
        { "starting, status message first",
          snapshotOf(RecordingPhase::starting, QStringLiteral("Opening"), {}, unavailable), TranscriptionMode::hosted,
          QStringLiteral("Transcription unavailable."), Indicator::progress },
        { "starting, trimmed detail", snapshotOf(RecordingPhase::starting, QStringLiteral("  Opening microphone ")),
          TranscriptionMode::hosted, QStringLiteral("Opening microphone"), Indicator::progress },
        { "starting, nothing else", snapshotOf(RecordingPhase::starting), TranscriptionMode::hosted,
          QStringLiteral("Starting microphone…"), Indicator::progress },
        { "recording hosted, no live text", snapshotOf(RecordingPhase::recording, QStringLiteral("ignored")),
          TranscriptionMode::hosted, QStringLiteral("Listening…"), Indicator::recording },
        { "recording local, no live text", snapshotOf(RecordingPhase::recording), TranscriptionMode::local,
          QStringLiteral("Recording locally…"), Indicator::recording },
        { "recording with live text", snapshotOf(RecordingPhase::recording, std::nullopt, QStringLiteral("hello")),
          TranscriptionMode::hosted, QStringLiteral("hello"), Indicator::recording },
        { "recording, live transcription unavailable",
          snapshotOf(RecordingPhase::recording, std::nullopt, QStringLiteral("hello"), unavailable),
          TranscriptionMode::hosted, unavailableWhileRecording, Indicator::recording },
        { "recording, live transcription ended with a reason",
          snapshotOf(RecordingPhase::recording, std::nullopt, QStringLiteral("hello"),
                     unavailable.because(QStringLiteral("The hosted sign-in did not answer in time."))),
          TranscriptionMode::hosted, QStringLiteral("The hosted sign-in did not answer in time."), Indicator::recording },
        { "paused ignores the detail", snapshotOf(RecordingPhase::paused, QStringLiteral("Detail")),
          TranscriptionMode::hosted, QStringLiteral("Paused"), Indicator::paused },
        { "paused, live transcription unavailable", snapshotOf(RecordingPhase::paused, std::nullopt, {}, unavailable),
          TranscriptionMode::hosted, QStringLiteral("Transcription unavailable. Recording is paused."), Indicator::paused },
        { "finalizing, delivery confirmed",
          snapshotOf(RecordingPhase::finalizing, QStringLiteral("Detail"), {}, LiveTranscriptionState::available(), true),
          TranscriptionMode::hosted, QStringLiteral("Pasted"), Indicator::confirmed },
        { "finalizing, confirmed with a billing issue",
          snapshotOf(RecordingPhase::finalizing, std::nullopt, {}, billing, true), TranscriptionMode::hosted,
          QStringLiteral("Hosted transcription is unavailable. Saving your audio…"), Indicator::progress },
        { "finalizing with a detail", snapshotOf(RecordingPhase::finalizing, QStringLiteral(" Pasting ")),
          TranscriptionMode::hosted, QStringLiteral("Pasting"), Indicator::progress },
        { "finalizing, nothing else", snapshotOf(RecordingPhase::finalizing), TranscriptionMode::local,
          QStringLiteral("Finishing transcript…"), Indicator::progress },
        { "failed", snapshotOf(RecordingPhase::failed), TranscriptionMode::hosted, QStringLiteral("Recording interrupted"),
          Indicator::failed },
        { "failed with a detail", snapshotOf(RecordingPhase::failed, QStringLiteral("Microphone lost.")),
          TranscriptionMode::hosted, QStringLiteral("Microphone lost."), Indicator::failed },
    };
    for (const auto &entry : cases) {
        // The constructor works out the whole result from its three arguments, so each row stands
        // alone and their order does not matter.
        const CompactRecordingPresentation presentation(entry.snapshot, entry.mode, entry.hasRecordingAccount);
        EXPECT_EQ(presentation.message, entry.message) << entry.name;
        EXPECT_EQ(presentation.indicator, entry.indicator) << entry.name;
        // Messages use the single ellipsis character, so three separate dots in a new or changed
        // text fail here, whichever row it belongs to.
        EXPECT_FALSE(presentation.message.contains(QStringLiteral("..."))) << entry.name;
    }
}

// Checks the remaining fields of the presentation, whose rules differ from one phase to the next:
// a phase may keep the time but lose the meter, or keep the meter but lose its levels.
TEST(CompactRecordingPresentationTest, MeterPreviewActionsAndElapsedFollowThePhase)
{
    const struct {
        const char *name;
        SessionSnapshot snapshot;
        // The snapshots all carry 42.5 seconds. Recording, paused and finalizing pass the value
        // on, while ready, starting and failed show 0 instead.
        double elapsed;
        bool showsMeter;
        // Kept apart from `showsMeter` because paused shows the meter with an empty list of
        // levels: it stays in place but has nothing to draw.
        bool hasLevels;
        // True only when recording, with live text present and live transcription available. The
        // paused row carries "hello" as well and still shows no preview.
        bool showsPreview;
        // An empty optional means that no action is offered. This is the case while starting and
        // finalizing, when there is nothing to start and no stop is offered.
        std::optional<Action> primary;
        // Set only for a capture that is recording or paused, where it switches between the two:
        // pause in the first, resume in the second.
        std::optional<Action> secondary;
    } cases[] = {
        { "ready", snapshotOf(RecordingPhase::ready), 0, false, false, false, Action::start, std::nullopt },
        { "starting", snapshotOf(RecordingPhase::starting), 0, false, false, false, std::nullopt, std::nullopt },
        { "recording, no live text", snapshotOf(RecordingPhase::recording), 42.5, true, true, false, Action::stop,
          Action::pause },
        { "recording with live text", snapshotOf(RecordingPhase::recording, std::nullopt, QStringLiteral("hello")), 42.5,
          true, true, true, Action::stop, Action::pause },
        { "recording, live text but unavailable",
          snapshotOf(RecordingPhase::recording, std::nullopt, QStringLiteral("hello"), LiveTranscriptionState::unavailable()),
          42.5, true, true, false, Action::stop, Action::pause },
        { "paused", snapshotOf(RecordingPhase::paused, std::nullopt, QStringLiteral("hello")), 42.5, true, false, false,
          Action::stop, Action::resume },
        { "finalizing", snapshotOf(RecordingPhase::finalizing), 42.5, false, false, false, std::nullopt, std::nullopt },
        { "failed", snapshotOf(RecordingPhase::failed), 0, false, false, false, Action::start, std::nullopt },
    };
    for (const auto &entry : cases) {
        // Mode and account are the same for all rows, so a difference between two results can come
        // only from the snapshot.
        const CompactRecordingPresentation presentation(entry.snapshot, TranscriptionMode::hosted, true);
        EXPECT_EQ(presentation.elapsed, entry.elapsed) << entry.name;
        EXPECT_EQ(presentation.showsMeter, entry.showsMeter) << entry.name;
        EXPECT_EQ(presentation.levels, entry.hasLevels ? kLevels : QList<double> {}) << entry.name;
        EXPECT_EQ(presentation.showsTranscriptPreview, entry.showsPreview) << entry.name;
        EXPECT_EQ(presentation.primaryAction, entry.primary) << entry.name;
        EXPECT_EQ(presentation.secondaryAction, entry.secondary) << entry.name;
    }
}
}
