// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/recorder/RecorderPageRules.h>

#include <gtest/gtest.h>

namespace RecorderPageRulesTest {
// Checks the rules that turn a session snapshot, a phase or a transcription mode into what the
// recorder page says and shows. No page is built: each test passes plain values to a free function
// and compares the result, mostly row by row from a table. This helper fills in the parts of a
// snapshot that the rules under test read and leaves the rest at its defaults; without other
// arguments it stands for a session with no detail, no live text and live transcription available.
// RecorderPageTest checks many of the same texts on the real page.
SessionSnapshot snapshotOf(RecordingPhase phase, std::optional<QString> detail = std::nullopt, QString liveText = {},
                           LiveTranscriptionState live = LiveTranscriptionState::available())
{
    return SessionSnapshot { .phase = phase,
                             .liveText = std::move(liveText),
                             .statusDetail = std::move(detail),
                             .liveTranscriptionState = live };
}

// A hosted limit or an unavailable transcription comes before the phase and its detail. Otherwise
// the phase decides what happens to the detail: ready shows it untouched, spaces included,
// starting shows it trimmed, finalizing shows it, and recording and failed ignore it. A detail of
// only white space counts as none while starting, so "\n " gives "Starting microphone…". Missing
// speech changes the text of a failed session from "Recording interrupted" to "No speech
// detected".
TEST(RecorderPageRulesTest, StatusFollowsThePhaseUnlessLiveTranscriptionReportsAProblem)
{
    // The 600 given to `hostedLimit` below appears nowhere in this text.
    const QString limit = QStringLiteral("Hosted limit reached. Finishing and saving your audio…");
    const struct {
        const char *name;
        SessionSnapshot snapshot;
        QString status;
    } cases[] = {
        { "ready", snapshotOf(RecordingPhase::ready), QStringLiteral("Ready to record") },
        { "ready keeps its detail as it is", snapshotOf(RecordingPhase::ready, QStringLiteral(" Saved. ")),
          QStringLiteral(" Saved. ") },
        { "starting trims the detail",
          snapshotOf(RecordingPhase::starting, QStringLiteral("  Allow microphone access to record ")),
          QStringLiteral("Allow microphone access to record") },
        { "starting with a blank detail", snapshotOf(RecordingPhase::starting, QStringLiteral("\n ")),
          QStringLiteral("Starting microphone…") },
        { "recording ignores the detail", snapshotOf(RecordingPhase::recording, QStringLiteral("Detail")),
          QStringLiteral("Recording") },
        { "paused", snapshotOf(RecordingPhase::paused), QStringLiteral("Paused") },
        { "finalizing with a detail", snapshotOf(RecordingPhase::finalizing, QStringLiteral("Pasting into Notes")),
          QStringLiteral("Pasting into Notes") },
        { "finalizing", snapshotOf(RecordingPhase::finalizing), QStringLiteral("Finishing transcript…") },
        { "failed without speech",
          snapshotOf(RecordingPhase::failed, QStringLiteral("Detail"), {}, LiveTranscriptionState::noSpeech()),
          QStringLiteral("No speech detected") },
        { "failed", snapshotOf(RecordingPhase::failed, QStringLiteral("Detail")), QStringLiteral("Recording interrupted") },
        { "a hosted limit wins while recording",
          snapshotOf(RecordingPhase::recording, std::nullopt, {}, LiveTranscriptionState::hostedLimit(600)), limit },
        { "an unavailable transcription wins while finishing",
          snapshotOf(RecordingPhase::finalizing, QStringLiteral("Detail"), {}, LiveTranscriptionState::unavailable()),
          QStringLiteral("Transcription unavailable. Recording has stopped.") },
    };
    for (const auto &entry : cases)
        EXPECT_EQ(recorderStatus(entry.snapshot), entry.status) << entry.name;
}

// Starting belongs to the idle section and keeps its spacing of 70, though its button already has
// another name. Recording and finalizing share the spacing of 25 but not the section. So neither
// the spacing nor the button's name can be worked out from the section alone, and a new phase
// needs a value for all three.
TEST(RecorderPageRulesTest, SectionSpacingAndButtonNameFollowThePhase)
{
    const struct {
        RecordingPhase phase;
        RecorderSection section;
        int topSpacing;
        QString buttonName;
    } cases[] = {
        { RecordingPhase::ready, RecorderSection::idle, 70, QStringLiteral("Start recording") },
        { RecordingPhase::starting, RecorderSection::idle, 70, QStringLiteral("Starting microphone") },
        { RecordingPhase::recording, RecorderSection::capturing, 25, QStringLiteral("Stop recording") },
        { RecordingPhase::paused, RecorderSection::capturing, 25, QStringLiteral("Stop recording") },
        { RecordingPhase::finalizing, RecorderSection::finalizing, 25, QStringLiteral("Finishing transcript") },
        { RecordingPhase::failed, RecorderSection::idle, 70, QStringLiteral("Start recording") },
    };
    for (const auto &entry : cases) {
        // The three checks of a row would otherwise fail without saying which phase they were for.
        SCOPED_TRACE(toString(entry.phase).toStdString());
        EXPECT_EQ(recorderSection(entry.phase), entry.section);
        EXPECT_EQ(recorderTopSpacing(entry.phase), entry.topSpacing);
        EXPECT_EQ(recordButtonName(entry.phase), entry.buttonName);
    }
}

// The order differs from the status: text that was heard stays in view even when transcription has
// become unavailable, while the status reports the problem. With no text the problem comes first,
// and only then the phase.
TEST(RecorderPageRulesTest, LiveTranscriptShowsTheTextElseWhyThereIsNone)
{
    const struct {
        const char *name;
        SessionSnapshot snapshot;
        QString text;
    } cases[] = {
        { "live text", snapshotOf(RecordingPhase::recording, std::nullopt, QStringLiteral("hello")), QStringLiteral("hello") },
        { "live text over a problem",
          snapshotOf(RecordingPhase::recording, std::nullopt, QStringLiteral("hello"), LiveTranscriptionState::unavailable()),
          QStringLiteral("hello") },
        { "a hosted limit", snapshotOf(RecordingPhase::recording, std::nullopt, {}, LiveTranscriptionState::hostedLimit(600)),
          QStringLiteral("Hosted limit reached. Finishing and saving your audio…") },
        { "paused", snapshotOf(RecordingPhase::paused), QStringLiteral("Recording paused.") },
        { "recording", snapshotOf(RecordingPhase::recording), QStringLiteral("Listening…") },
    };
    for (const auto &entry : cases)
        EXPECT_EQ(liveTranscriptText(entry.snapshot), entry.text) << entry.name;
}

// An unavailable transcription replaces the message of either mode, since there is no transcript
// left to wait for. The sentence is the one `recorderStatus` gives for the same state, so the two
// must change together.
TEST(RecorderPageRulesTest, FinalizingMessageNamesTheModeUnlessTranscriptionIsUnavailable)
{
    EXPECT_EQ(finalizingMessage(snapshotOf(RecordingPhase::finalizing), TranscriptionMode::hosted),
              QStringLiteral("Recording stopped. Waiting for the final transcript."));
    EXPECT_EQ(finalizingMessage(snapshotOf(RecordingPhase::finalizing), TranscriptionMode::local),
              QStringLiteral("Recording stopped. Finishing the transcript on this computer."));
    EXPECT_EQ(finalizingMessage(snapshotOf(RecordingPhase::finalizing, std::nullopt, {}, LiveTranscriptionState::unavailable()),
                                TranscriptionMode::local),
              QStringLiteral("Transcription unavailable. Recording has stopped."));
    EXPECT_EQ(transcriptionLine(TranscriptionMode::hosted), QStringLiteral("Hosted transcription"));
    EXPECT_EQ(transcriptionLine(TranscriptionMode::local), QStringLiteral("Local transcription · On this computer"));
}

TEST(RecorderPageRulesTest, SetupShowsOnlyForLocalModeWithoutAModelOutsideThePreview)
{
    const QString model = QStringLiteral("/models/ggml-base.en.bin");
    // The one case where the setup shows: outside the preview, in local mode, with an empty model
    // path. Each line below changes exactly one of the three, so a condition dropped from the rule
    // fails its own line.
    EXPECT_TRUE(showsLocalTranscriptionSetup(false, TranscriptionMode::local, QString()));
    EXPECT_FALSE(showsLocalTranscriptionSetup(true, TranscriptionMode::local, QString()));
    EXPECT_FALSE(showsLocalTranscriptionSetup(false, TranscriptionMode::local, model));
    EXPECT_FALSE(showsLocalTranscriptionSetup(false, TranscriptionMode::hosted, QString()));
}

// Two things have to hold: the phase is starting, and the detail asks for access, in upper or
// lower case. The same detail in ready or failed shows nothing, because no microphone is being
// opened then. RecorderPageTest adds that the shorter "allow MICROPHONE ACCESS" is enough, so the
// rule doesn't compare the whole sentence.
TEST(RecorderPageRulesTest, MicrophoneHintAnswersTheEnginesRequestForAccessWhileStarting)
{
    const struct {
        RecordingPhase phase;
        std::optional<QString> detail;
        bool shows;
    } cases[] = {
        { RecordingPhase::starting, QStringLiteral("Allow microphone access to record"), true },
        { RecordingPhase::starting, QStringLiteral("ALLOW MICROPHONE ACCESS TO RECORD"), true },
        { RecordingPhase::starting, QStringLiteral("Opening the microphone"), false },
        { RecordingPhase::starting, std::nullopt, false },
        { RecordingPhase::ready, QStringLiteral("Allow microphone access to record"), false },
        { RecordingPhase::failed, QStringLiteral("Allow microphone access to record"), false },
    };
    for (const auto &entry : cases)
        EXPECT_EQ(showsMicrophoneAccessHint(snapshotOf(entry.phase, entry.detail)), entry.shows)
            << toString(entry.phase).toStdString() << " " << entry.detail.value_or(QStringLiteral("none")).toStdString();
}

TEST(RecorderPageRulesTest, FooterAndConfirmationTexts)
{
    EXPECT_EQ(recorderFooter(true), QStringLiteral("Recording minimizes the app so you can keep working."));
    EXPECT_EQ(recorderFooter(false), QStringLiteral("Your recording stays here while you work."));

    // The texts go in by position: the question, the button that discards, the button that keeps,
    // and the explanation. All are strings, so two in the wrong order would still compile.
    // `dialogTexts` in RecorderPageTest lists a dialog's texts in the same order.
    const ConfirmationText discard { QStringLiteral("Discard this recording?"), QStringLiteral("Discard recording"),
                                     QStringLiteral("Keep recording"),
                                     QStringLiteral("The current audio and unsaved transcript will be removed.") };
    const ConfirmationText stopTranscribing {
        QStringLiteral("Stop transcribing?"), QStringLiteral("Stop transcribing"), QStringLiteral("Keep transcribing"),
        QStringLiteral("Transcription will stop. Saved audio stays in Library so you can try again.")
    };
    // Every phase of the tables above except finalizing, which has its own texts because the audio
    // is already recorded and only the transcription is left to stop.
    for (const RecordingPhase phase : { RecordingPhase::ready, RecordingPhase::starting, RecordingPhase::recording,
                                        RecordingPhase::paused, RecordingPhase::failed })
        EXPECT_EQ(discardConfirmation(phase), discard) << toString(phase).toStdString();
    EXPECT_EQ(discardConfirmation(RecordingPhase::finalizing), stopTranscribing);
    // The parentheses around the expected value are needed: the preprocessor doesn't treat braces
    // as grouping and would split the macro's arguments at the commas between them.
    EXPECT_EQ(captureDiscardConfirmation(),
              (ConfirmationText { QStringLiteral("Discard this capture?"), QStringLiteral("Discard capture"),
                                  QStringLiteral("Keep capture"),
                                  QStringLiteral("Audio that could not be saved will be removed. Any recording already "
                                                 "saved in Library, including its audio, will remain.") }));
}
}
