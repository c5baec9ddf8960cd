// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedStreamingFixture.h"

using namespace std::chrono_literals;

namespace {

const std::string kHostedDeadlineNoConnection = "The hosted provider did not connect in time. Try again.";
const std::string kHostedDeadlineNoFinal =
    "The hosted transcript did not finish in time. Your captured audio remains on this computer.";

class HostedStreamingDeadlineTest : public HostedStreamingFixture {};

TEST_F(HostedStreamingDeadlineTest, NoReadyWithinTwentySecondsFailsTheOpenSession)
{
    const auto session = connectedSession();
    scheduler.advance(19s);
    EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session));
    session->appendPCM(QByteArray(4'800, '\0'));

    scheduler.advance(1s);
    EXPECT_EQ(outcomeOf(finishing(*session)).productError(), kHostedDeadlineNoConnection);
    EXPECT_EQ(reportedStates(), std::vector{LiveTranscriptionState::unavailable()});
}

TEST_F(HostedStreamingDeadlineTest, AReadyStreamOutlivesTheStartDeadline)
{
    const auto session = connectedSession();
    HostedStreamingSessionAccess::setReady(*session);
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
        scheduler.advance(1s);
        EXPECT_TRUE(HostedStreamingSessionAccess::hasOutcome(*session));
        const auto outcome = outcomeOf(waiting ? *waiting : finishing(*session));
        EXPECT_EQ(outcome.productError(), kHostedDeadlineNoFinal);
    }
}

} // namespace
