// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisCloudIntegration/stream/HostedSenderSignal.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Counts the passes of a sender until its signal stops.
QCoro::Task<void> hostedSignalSender(std::shared_ptr<HostedSenderSignal> signal, std::shared_ptr<int> passes)
{
    // next() gives true for a wake-up and false once the signal has stopped, which is the only way
    // out of this loop.
    for (;;) {
        QCoro::Task<bool> woken = signal->next();
        if (!co_await woken)
            co_return;
        ++*passes;
    }
}

TEST(HostedSenderSignalTest, ABurstOfWakeUpsGivesOnePassAndStopEndsTheSender)
{
    FakeScheduler scheduler;
    const auto signal = std::make_shared<HostedSenderSignal>(scheduler);
    const auto passes = std::make_shared<int>(0);
    const SharedTask<void> sender(hostedSignalSender(signal, passes));
    const auto settle = [&](const std::function<bool()> &done) {
        return runUntil([&] {
            scheduler.runPending();
            return done();
        });
    };

    // The wakes come from another thread, and the join comes before any posted work is run, so all
    // 1,000 are waiting as one when the sender first gets its turn.
    std::thread burst([&] {
        for (int wake = 0; wake < 1'000; ++wake)
            signal->wake();
    });
    burst.join();
    EXPECT_TRUE(settle([&] { return *passes == 1; }));

    signal->wake();
    // A burst that left a second pass behind would push the final count past 2.
    EXPECT_TRUE(settle([&] { return *passes == 2; }));

    signal->stop();
    // A wake after the stop must not give another pass.
    signal->wake();
    EXPECT_TRUE(settle([&] { return sender.isFinished(); }));
    EXPECT_EQ(*passes, 2);
}

} // namespace
