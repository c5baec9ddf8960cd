// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/SessionSnapshot.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Phase = RecordingPhase;
using LiveState = LiveTranscriptionState;

// Checks what a session snapshot works out from its fields: whether it is capturing or busy, which
// transcription message it shows, and whether delivery counts as confirmed. A snapshot is a plain
// aggregate, so tests set the fields of interest by name and leave the others at their idle
// defaults. The live transcription state is tested alone first, for equality and for whether it
// stops a capture. It is then combined with phases, since the message depends on both.
const Phase kPhases[] = { Phase::ready, Phase::starting, Phase::recording, Phase::paused, Phase::finalizing,
    Phase::failed };

TEST(SessionSnapshotValues, DefaultIsTheIdleRecorderAndEveryFieldCounts)
{
    // The initializer is positional and relies on the declaration order of the fields. Reordering
    // them, or changing a default, has to be matched here.
    const SessionSnapshot fieldByField { Phase::ready, 0, {}, QString(), QStringLiteral("System microphone"),
        std::nullopt, LiveState::available(), false };
    EXPECT_EQ(SessionSnapshot(), fieldByField);

    SessionSnapshot metered = fieldByField;
    metered.levels = { 0.1, 0.2, 0.3 };
    SessionSnapshot changed = metered;
    // One element goes from 0.2 to 0.25 while the length stays at three, so equality must compare
    // the levels one by one.
    changed.levels[1] = 0.25;
    EXPECT_NE(changed, metered);
    changed = metered;
    changed.liveTranscriptionState = LiveState::noSpeech();
    EXPECT_NE(changed, metered);
}

TEST(SessionSnapshotValues, PhasesKnowWhetherACaptureIsUnderWay)
{
    for (const Phase phase : kPhases) {
        const SessionSnapshot snapshot { .phase = phase };
        // Recording and paused count as capturing. Busy adds the phases on either side, starting
        // and finalizing, while ready and failed are neither.
        const bool capturing = phase == Phase::recording || phase == Phase::paused;
        EXPECT_EQ(snapshot.isCapturing(), capturing) << toString(phase).toStdString();
        EXPECT_EQ(snapshot.isBusy(), capturing || phase == Phase::starting || phase == Phase::finalizing)
            << toString(phase).toStdString();
        EXPECT_EQ(recordingPhaseFromString(toString(phase)), phase);
    }
    // Text that names no phase gives nullopt and does not fall back to a default phase.
    EXPECT_EQ(recordingPhaseFromString(QStringLiteral("stopped")), std::nullopt);
}

TEST(LiveTranscriptionStateValues, HostedLimitsCompareAsNumbers)
{
    const LiveState notANumber = LiveState::hostedLimit(std::nan(""));
    // NaN is unequal to itself, and the state passes that on. A state holding such a limit
    // therefore can't be found again by comparing for equality.
    EXPECT_NE(notANumber, notANumber);
    EXPECT_EQ(LiveState::hostedLimit(1800), LiveState::hostedLimit(1800));
    EXPECT_NE(LiveState::hostedLimit(1800), LiveState::hostedLimit(900));
    EXPECT_NE(LiveState::hostedLimit(1800), LiveState::available());
    // A limit of zero is still a hosted limit, so the kind must be compared along with the number.
    EXPECT_NE(LiveState::hostedLimit(0), LiveState::available());
    EXPECT_EQ(LiveState(), LiveState::available());
    EXPECT_EQ(LiveState::hostedLimit(1800).limitSeconds(), 1800);
    // Only a hosted limit has seconds to report among the states checked here; a billing issue
    // gives nullopt rather than zero.
    EXPECT_EQ(LiveState::billingIssue().limitSeconds(), std::nullopt);
}

TEST(LiveTranscriptionStateValues, OnlyTheHostedRefusalsStopTheCapture)
{
    // Even a limit that is not a number stops the capture, so the decision follows the kind of
    // state and not its value.
    EXPECT_TRUE(LiveState::hostedLimit(std::nan("")).requiresCaptureStop());
    EXPECT_TRUE(LiveState::billingIssue().requiresCaptureStop());
    for (const LiveState &state : { LiveState::available(), LiveState::unavailable(), LiveState::noSpeech() })
        EXPECT_FALSE(state.requiresCaptureStop());
}

struct MessageCase {
    const char *name;
    Phase phase;
    LiveState state;
    const char *message; // nullptr: no message
};

// GoogleTest finds this overload by argument lookup and uses it to print the parameter. Without it
// a failing case would be shown as raw bytes.
void PrintTo(const MessageCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

// The hosted refusals have a fixed sentence, and limits of 60 and 1800 give the same text. For
// unavailable and noSpeech the opening is shared and the phase picks the second sentence, which
// starting goes without. In ready and failed no message shows, whatever the state.
const MessageCase kMessageCases[] = {
    { "availableRecording", Phase::recording, LiveState::available(), nullptr },
    { "finalizingHostedLimit", Phase::finalizing, LiveState::hostedLimit(1800),
        "Hosted limit reached. Finishing and saving your audio\u2026" },
    { "startingHostedLimit", Phase::starting, LiveState::hostedLimit(60),
        "Hosted limit reached. Finishing and saving your audio\u2026" },
    { "recordingBillingIssue", Phase::recording, LiveState::billingIssue(),
        "Hosted transcription is unavailable. Saving your audio\u2026" },
    { "startingUnavailable", Phase::starting, LiveState::unavailable(), "Transcription unavailable." },
    { "recordingUnavailable", Phase::recording, LiveState::unavailable(),
        "Transcription unavailable. Audio is still recording." },
    { "pausedNoSpeech", Phase::paused, LiveState::noSpeech(), "Transcription unavailable. Recording is paused." },
    { "finalizingNoSpeech", Phase::finalizing, LiveState::noSpeech(),
        "Transcription unavailable. Recording has stopped." },
    { "readyHostedLimit", Phase::ready, LiveState::hostedLimit(1800), nullptr },
    { "failedBillingIssue", Phase::failed, LiveState::billingIssue(), nullptr },
    { "readyUnavailable", Phase::ready, LiveState::unavailable(), nullptr },
};

class TranscriptionStatusMessage : public testing::TestWithParam<MessageCase> { };

TEST_P(TranscriptionStatusMessage, FollowsPhaseAndState)
{
    const SessionSnapshot snapshot { .phase = GetParam().phase, .liveTranscriptionState = GetParam().state };
    // A null pointer becomes nullopt, which keeps "no message" apart from an empty one. The table
    // text contains an ellipsis, so it has to be decoded as UTF-8.
    const std::optional<QString> expected
        = GetParam().message ? std::optional(QString::fromUtf8(GetParam().message)) : std::nullopt;
    EXPECT_EQ(snapshot.transcriptionStatusMessage(), expected);
}

// The case name becomes part of the test name, so names must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(SessionSnapshotValues, TranscriptionStatusMessage, testing::ValuesIn(kMessageCases),
    [](const auto &info) { return std::string(info.param.name); });

// The reason says why; it is not a state of its own, and follows the message only where one shows.
TEST(SessionSnapshotValues, AReasonFollowsTheTranscriptionMessageWhereOneShows)
{
    const QString reason = QStringLiteral("The hosted sign-in did not answer in time.");
    const LiveState explained = LiveState::unavailable().because(reason);
    // Equality ignores the reason, so a change of reason alone does not make two states differ.
    EXPECT_EQ(explained, LiveState::unavailable());
    EXPECT_EQ(explained.reason(), reason);
    EXPECT_EQ(LiveState::unavailable().reason(), std::nullopt);

    const SessionSnapshot recording { .phase = Phase::recording, .liveTranscriptionState = explained };
    EXPECT_EQ(recording.transcriptionStatusMessage(), QStringLiteral("Transcription unavailable. Audio is still recording."));
    // The reason is appended after a space, and the plain message above stays without it.
    EXPECT_EQ(recording.explainedTranscriptionStatus(),
              QStringLiteral("Transcription unavailable. Audio is still recording. The hosted sign-in did not answer in time."));
    const SessionSnapshot unexplained { .phase = Phase::recording, .liveTranscriptionState = LiveState::unavailable() };
    EXPECT_EQ(unexplained.explainedTranscriptionStatus(), unexplained.transcriptionStatusMessage());
    const SessionSnapshot failed { .phase = Phase::failed, .liveTranscriptionState = explained };
    // A failed session has no transcription message, so the reason is withheld too and does not
    // appear alone.
    EXPECT_EQ(failed.explainedTranscriptionStatus(), std::nullopt);
}

TEST(SessionSnapshotValues, ConfirmedDeliveryShowsOnlyWhileFinalizingWithLiveTextWorking)
{
    // The state is left at its default, available, which is the third condition besides the phase
    // and the flag.
    const SessionSnapshot confirmed { .phase = Phase::finalizing, .deliveryConfirmed = true };
    EXPECT_TRUE(confirmed.showsConfirmedDelivery());

    SessionSnapshot other = confirmed;
    other.deliveryConfirmed = false;
    EXPECT_FALSE(other.showsConfirmedDelivery());
    // Starting again from the confirmed snapshot makes each check break a single condition.
    other = confirmed;
    other.phase = Phase::ready;
    EXPECT_FALSE(other.showsConfirmedDelivery());
    other = confirmed;
    other.liveTranscriptionState = LiveState::noSpeech();
    EXPECT_FALSE(other.showsConfirmedDelivery());
}

}
