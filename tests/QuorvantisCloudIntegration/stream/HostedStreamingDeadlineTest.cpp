// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedStreamingFixture.h"

using namespace std::chrono_literals;

namespace {

// Checks the session's time limits by moving the fixture's scheduler forward by hand, so no test
// waits in real time. One deadline runs from the session's creation until the service is ready,
// the other from the end of the input until the final transcript. A test makes its session first,
// since the time counts from there, stops just short of a deadline to see no outcome, then steps
// onto it and reads the sentence. A full audio queue ends a session with these same sentences
// before any deadline.
const std::string kHostedDeadlineNoConnection = "The hosted provider did not connect in time. Try again.";
const std::string kHostedDeadlineNoFinal =
    "The hosted transcript did not finish in time. Your captured audio remains on this computer.";

class HostedStreamingDeadlineTest : public HostedStreamingFixture {};

TEST_F(HostedStreamingDeadlineTest, NoReadyWithinTwentySecondsFailsTheOpenSession)
{
    const auto session = connectedSession();
    scheduler.advance(19s);
    EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session));
    // Audio that arrives a second before the deadline must not push it back.
    session->appendPCM(QByteArray(4'800, '\0'));

    scheduler.advance(1s);
    EXPECT_EQ(outcomeOf(finishing(*session)).productError(), kHostedDeadlineNoConnection);
    EXPECT_EQ(reportedStates(), std::vector{LiveTranscriptionState::unavailable()});
}

// A stream that never opened says why: its credential had not come, or the service had not
// answered. Ten seconds of audio fill the queue before the start deadline passes.
TEST_F(HostedStreamingDeadlineTest, AStreamThatNeverOpenedNamesWhatItWaitedFor)
{
    const std::string noCredential =
        "The hosted sign-in did not answer in time. Your captured audio remains on this computer. Try again.";
    struct Row {
        const char *name;
        // The token provider does not answer, so the session never gets to a socket.
        bool credentialHeld;
        bool ready;
        // Audio until the queue overflows, else none.
        bool overflows;
        std::string sentence;
    };
    const Row rows[] = {
        {"the credential held, the queue full", true, false, true, noCredential},
        {"the credential held, the start deadline", true, false, false, noCredential},
        {"no ready, the queue full", false, false, true, kHostedDeadlineNoConnection},
        {"no ready, the start deadline", false, false, false, kHostedDeadlineNoConnection},
        // An open stream that takes nothing falls behind the microphone.
        {"ready, the queue full", false, true, true,
         "The hosted connection could not keep up with the microphone. Stop and try again; the captured audio remains on "
         "this computer."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.credentialHeld)
            holdCredential();
        // Without a credential there is no connection to wait for, so that session is only made.
        const auto session = row.credentialHeld ? makeSession() : connectedSession();
        if (row.ready)
            HostedStreamingSessionAccess::setReady(*session);
        // Taken for each row, because the states of earlier rows stay in the list.
        const std::size_t statesBefore = reportedStates().size();
        if (row.overflows) {
            // Appends a second at a time: 24,000 samples of two bytes. Ten of these fill the
            // queue; the bound of 20 leaves room for what an open stream takes out, and ends the
            // loop if the session never overflows.
            for (int second = 0; second < 20 && !HostedStreamingSessionAccess::hasOutcome(*session); ++second)
                session->appendPCM(QByteArray(48'000, '\x01'));
        } else {
            scheduler.advance(HostedStreamingSession::kStartTimeout);
        }
        // Shown at once with its cause, while the recording goes on, not only once it ends.
        ASSERT_TRUE(settle([&] { return reportedStates().size() == statesBefore + 1; }));
        EXPECT_EQ(reportedStates().back(), LiveTranscriptionState::unavailable());
        // The comparison above holds for every row though the reasons differ, so equality does not
        // look at the reason and it needs its own check.
        EXPECT_EQ(reportedStates().back().reason(), QString::fromStdString(row.sentence));
        EXPECT_EQ(outcomeOf(finishing(*session)).productError(), row.sentence);
        // Answers the held request so that it can end, and clears it so that rows which hold
        // nothing skip this step.
        if (heldCredential) {
            heldCredential->addResult(credential);
            heldCredential->finish();
            heldCredential.reset();
        }
    }
}

TEST_F(HostedStreamingDeadlineTest, AReadyStreamOutlivesTheStartDeadline)
{
    const auto session = connectedSession();
    HostedStreamingSessionAccess::setReady(*session);
    // Three times the start deadline. The input has not ended either, so the finish deadline is
    // not running.
    scheduler.advance(60s);
    EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session));
}

// The finish deadline counts from the first end of the input and replaces the start deadline.
TEST_F(HostedStreamingDeadlineTest, TheFinishDeadlineCountsOnceFromTheEndOfTheInput)
{
    struct Case {
        const char *name;
        std::function<void(HostedStreamingSession &, std::optional<SharedTask<RecordingProviderResult>> &)> later;
    };
    // Each `later` runs 35 s after creation and 30 s after the input ended. None of them may start
    // the count again.
    const std::vector<Case> cases{
        {"input ended once", [](HostedStreamingSession &, auto &) {}},
        {"input ended twice", [](HostedStreamingSession &session, auto &) { session.inputEnded(); }},
        {"finish after the end", [](HostedStreamingSession &session, auto &waiting) { waiting = finishing(session); }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const auto session = connectedSession();
        scheduler.advance(5s);
        session->inputEnded();
        scheduler.advance(30s);
        std::optional<SharedTask<RecordingProviderResult>> waiting;
        test.later(*session, waiting);

        // 20 s after creation the start deadline would have struck.
        scheduler.advance(14s);
        EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session));
        // Now 30 + 14 + 1 = 45 s since the first end of the input. Had the second call restarted
        // the count, only 15 s of it would have passed and there would be no outcome yet.
        scheduler.advance(1s);
        EXPECT_TRUE(HostedStreamingSessionAccess::hasOutcome(*session));
        // In the last case finish() was already waiting when the deadline struck; in the others it
        // is first called afterwards. Both must get the same sentence.
        const auto outcome = outcomeOf(waiting ? *waiting : finishing(*session));
        EXPECT_EQ(outcome.productError(), kHostedDeadlineNoFinal);
    }
}

} // namespace
