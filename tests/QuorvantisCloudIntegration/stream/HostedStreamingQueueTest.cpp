// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedStreamingFixture.h"

namespace {

// Checks how a session queues PCM that it can't send yet: where appendPCM cuts a chunk, when it
// refuses one and what ends the session. One test runs a table of cases, each on a fresh session;
// the other sets the ready state by hand to reach the service's audio cap. Each queue is read
// before the test runs posted work for its session, so the sizes are those appendPCM left behind.
const std::string kHostedQueueInvalidFrame = "The microphone returned an invalid audio frame.";
// What a queue that overflows before the service's ready says.
const std::string kHostedQueueOverflow = "The hosted provider did not connect in time. Try again.";

QByteArray hostedQueuePCM(qsizetype bytes)
{
    return QByteArray(bytes, '\x01');
}

class HostedStreamingQueueTest : public HostedStreamingFixture {};

// A row with a failure expects an empty queue too, since a session that fails drops what it had
// queued.
struct HostedQueueCase {
    const char *name;
    std::vector<qsizetype> chunks;
    bool inputEndedFirst;
    std::vector<qsizetype> queued;   // chunk sizes left in the queue
    std::string failure;             // empty: the session stays open
};

TEST_F(HostedStreamingQueueTest, QueuesCutsAndRefusesChunks)
{
    // At 24 kHz, 16-bit mono, a second is 48,000 bytes. So 60,000 bytes become two half seconds of
    // 24,000 and a rest of 12,000, and 100 chunks of 4,800 are exactly the ten seconds allowed.
    // The odd-size check comes before the check for ended input: after inputEnded an odd chunk
    // still fails the session, while an even one is dropped silently.
    const std::vector<HostedQueueCase> cases{
        {"empty chunk", {0}, false, {}, ""},
        {"odd chunk", {4'801}, false, {}, kHostedQueueInvalidFrame},
        {"odd chunk after the input ended", {4'801}, true, {}, kHostedQueueInvalidFrame},
        {"cut into half seconds", {60'000}, false, {24'000, 24'000, 12'000}, ""},
        {"ten seconds fit", std::vector<qsizetype>(100, 4'800), false, std::vector<qsizetype>(100, 4'800), ""},
        {"one chunk beyond ten seconds", std::vector<qsizetype>(101, 4'800), false, {}, kHostedQueueOverflow},
        {"dropped after the input ended", {4'800}, true, {}, ""},
    };
    for (const HostedQueueCase &test : cases) {
        SCOPED_TRACE(test.name);
        // The fixture gathers the states of all rows in one list, so each row looks only at the
        // growth.
        const std::size_t statesBefore = reportedStates().size();
        const auto session = makeSession();
        if (test.inputEndedFirst)
            session->inputEnded();
        for (const qsizetype bytes : test.chunks)
            session->appendPCM(hostedQueuePCM(bytes));

        EXPECT_EQ(HostedStreamingSessionAccess::pendingChunkSizes(*session), test.queued);
        if (test.failure.empty()) {
            EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session));
            EXPECT_EQ(reportedStates().size(), statesBefore);
            continue;
        }
        // An ended session answers finish() at once.
        EXPECT_EQ(outcomeOf(finishing(*session)).productError(), test.failure);
        EXPECT_EQ(reportedStates().size(), statesBefore + 1);
        EXPECT_EQ(reportedStates().back(), LiveTranscriptionState::unavailable());
    }
}

TEST_F(HostedStreamingQueueTest, TheAudioCapCutsTheChunkReportsOnceAndEndsTheInput)
{
    const auto session = makeSession();
    // The cap is in bytes: 96,000 of them are two seconds, the 2 in the reported limit.
    HostedStreamingSessionAccess::setReady(*session, 96'000);
    session->appendPCM(hostedQueuePCM(90'000));
    EXPECT_TRUE(reportedStates().empty());

    // After 90,000 bytes only 6,000 fit, so this chunk is cut to that. The next one finds the
    // input ended and is dropped without a second report.
    session->appendPCM(hostedQueuePCM(9'600));
    session->appendPCM(hostedQueuePCM(4'800));

    EXPECT_EQ(HostedStreamingSessionAccess::pendingBytes(*session), 96'000);
    EXPECT_EQ(HostedStreamingSessionAccess::pendingChunkSizes(*session).back(), 6'000);
    EXPECT_EQ(reportedStates(), std::vector{LiveTranscriptionState::hostedLimit(2)});
    EXPECT_TRUE(HostedStreamingSessionAccess::inputFinished(*session));
    // Reaching the cap ends the input, not the session, which can still deliver its result.
    EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session));
}

} // namespace
