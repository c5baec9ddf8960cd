// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/ProductUpdateSafety.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Tests the tracker of work in progress and the error with the sentences for a refused update or
// quit. Each begin hands out a ticket and end takes it back by its identifier; the tracker is idle
// while no ticket is out. The tests return tickets in either order, twice, unissued and from
// several threads, since idle must not be reported early.
TEST(ProductWorkTracker, IdleOnlyOnceEveryTicketIsBack)
{
    // Run in both orders, so a tracker that remembered just the latest ticket would fail one of
    // them.
    for (const bool firstEndsFirst : { true, false }) {
        ProductWorkTracker tracker;
        EXPECT_TRUE(tracker.isIdle());
        const QUuid first = tracker.begin();
        const QUuid second = tracker.begin();
        EXPECT_NE(first, second);
        tracker.end(firstEndsFirst ? first : second);
        EXPECT_FALSE(tracker.isIdle());
        tracker.end(firstEndsFirst ? second : first);
        EXPECT_TRUE(tracker.isIdle());
    }
}

TEST(ProductWorkTracker, UnknownOrRepeatedTicketsChangeNothing)
{
    ProductWorkTracker tracker;
    const QUuid ticket = tracker.begin();
    const QUuid other = tracker.begin();
    // Of these three ends, only the second returns a ticket that is out. A plain counter would go
    // from 2 to -1, while the tracker must still hold the other ticket.
    tracker.end(QUuid::createUuid());
    tracker.end(ticket);
    tracker.end(ticket);
    EXPECT_FALSE(tracker.isIdle()) << "the second end must not take another ticket with it";
    tracker.end(other);
    EXPECT_TRUE(tracker.isIdle());
}

TEST(ProductWorkTracker, ConcurrentWorkLeavesItIdle)
{
    ProductWorkTracker tracker;
    // Held until the threads have joined, so idle is the wrong answer throughout, however their
    // 80,000 begin and end pairs interleave.
    const QUuid held = tracker.begin();
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&tracker] {
            for (int pair = 0; pair < 10'000; ++pair) {
                const QUuid ticket = tracker.begin();
                tracker.end(ticket);
            }
        });
    }
    bool seenIdle = false;
    // Reads while the workers run; once one read has returned idle, the rest are skipped and the
    // result is kept for the check after the join.
    for (int read = 0; read < 1000; ++read)
        seenIdle = seenIdle || tracker.isIdle();
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_FALSE(seenIdle) << "a ticket in flight is seen from every thread";
    tracker.end(held);
    EXPECT_TRUE(tracker.isIdle());
}

TEST(ProductUpdateError, EachKindCarriesItsSentence)
{
    using Kind = ProductUpdateError::Kind;
    const std::pair<Kind, const char *> messages[] = {
        { Kind::busy, "Finish recording and wait for current work to complete before updating or quitting." },
        { Kind::unavailable, "Updates are unavailable in this build." },
        { Kind::cleanup, "Quorvantis could not finish saving its state. The app has been kept open." },
    };
    for (const auto &[kind, message] : messages) {
        const ProductUpdateError error(kind);
        EXPECT_EQ(error.description(), QString::fromUtf8(message));
        EXPECT_STREQ(error.what(), message);
    }
    EXPECT_EQ(ProductUpdateError(Kind::busy), ProductUpdateError(Kind::busy));
    EXPECT_FALSE(ProductUpdateError(Kind::busy) == ProductUpdateError(Kind::cleanup));
}

}
