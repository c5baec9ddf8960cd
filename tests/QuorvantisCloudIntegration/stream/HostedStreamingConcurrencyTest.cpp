// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedStreamingFixture.h"

#include <atomic>
#include <random>
#include <thread>

namespace {

class HostedStreamingConcurrencyTest : public HostedStreamingFixture {};

// Lets the other threads run for a random while, without sleeping: a busy stretch of up to about
// a tenth of a millisecond. Giving the processor up instead would make each pause as long as the
// machine's other work lets it be, and a loaded machine would stretch the rounds without end.
void hostedConcurrencyPause(std::mt19937 &random)
{
    const int turns = std::uniform_int_distribution(0, 20'000)(random);
    std::atomic<int> counted = 0;
    for (int turn = 0; turn < turns; ++turn)
        counted.fetch_add(1, std::memory_order_relaxed);
}

// Up to 24 pauses: anywhere from before the first chunk to after the queue overflowed.
void hostedConcurrencyPauses(std::mt19937 &random)
{
    for (int pause = std::uniform_int_distribution(0, 24)(random); pause > 0; --pause)
        hostedConcurrencyPause(random);
}

// A capture thread appends while other threads end the input and cancel, and the scheduler's
// thread calls finish() at a random moment: the session ends once, reports at most one state and
// answers finish() once, with the outcome every later call sees.
TEST_F(HostedStreamingConcurrencyTest, RacingCallersSeeOneOutcome)
{
    std::mt19937 random(20261214);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const std::size_t statesBefore = reportedStates().size();
        const auto session = connectedSession();
        const unsigned seed = random();
        // 120 chunks of 4,800 bytes overflow the queue after 100, unless the session ended first.
        std::thread capture([&, seed] {
            std::mt19937 own(seed);
            const QByteArray chunk(4'800, '\x02');
            for (int index = 0; index < 120; ++index) {
                session->appendPCM(chunk);
                if (index % 10 == 0)
                    hostedConcurrencyPause(own);
            }
        });
        std::thread ender([&, seed] {
            std::mt19937 own(seed + 1);
            hostedConcurrencyPauses(own);
            session->inputEnded();
        });
        std::thread canceller([&, seed] {
            std::mt19937 own(seed + 2);
            hostedConcurrencyPauses(own);
            session->cancel();
        });
        hostedConcurrencyPauses(random);
        const SharedTask<RecordingProviderResult> waiting = finishing(*session);
        capture.join();
        ender.join();
        canceller.join();

        const auto outcome = outcomeOf(waiting);
        const std::vector<LiveTranscriptionState> states = reportedStates();
        if (outcome.errorAs<CancellationError>()) {
            EXPECT_EQ(states.size(), statesBefore);
        } else {
            // The queue overflowed before the service's ready.
            EXPECT_EQ(outcome.productError(), "The hosted provider did not connect in time. Try again.");
            EXPECT_EQ(states.size(), statesBefore + 1);
        }
        const auto again = outcomeOf(finishing(*session));
        EXPECT_EQ(again.productError(), outcome.productError());
        EXPECT_EQ(bool(again.errorAs<CancellationError>()), bool(outcome.errorAs<CancellationError>()));
        EXPECT_TRUE(settle([&] { return !HostedStreamingSessionAccess::hasRunningTask(*session); }));
        EXPECT_EQ(HostedStreamingSessionAccess::pendingBytes(*session), 0);
    }
}

} // namespace
