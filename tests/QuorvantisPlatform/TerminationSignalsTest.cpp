// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/TerminationSignals.h>

#include <tests/support/EventLoop.h>

#include <gtest/gtest.h>

#include <csignal>

namespace TerminationSignalsTest {

// Raises SIGTERM and then SIGINT in the test process itself while a TerminationSignals lives, and
// checks that the callback runs from the event loop, not during raise. The inner scope ends the
// object's life, after which the signal must have its default action again.
TEST(TerminationSignals, EachSignalBecomesARequestOnTheEventLoopAndTheDefaultComesBack)
{
    for (const int signal : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(signal);
        int requests = 0;
        {
            TerminationSignals signals([&requests] { ++requests; });
            // Without a handler the raise below would end the test process, so the test stops here
            // if installing failed.
            ASSERT_TRUE(signals.isInstalled());
            ASSERT_EQ(::raise(signal), 0);
            EXPECT_EQ(requests, 0) << "never inside the handler";
            EXPECT_TRUE(runUntil([&requests] { return requests == 1; }));

            // Two signals before the loop turns are one request.
            ::raise(signal);
            ::raise(signal);
            EXPECT_TRUE(runUntil([&requests] { return requests == 2; }));
            EXPECT_FALSE(runUntil([&requests] { return requests > 2; }, std::chrono::milliseconds(50)));
        }
        // Passing a null new action only queries the current one.
        struct sigaction action {};
        ASSERT_EQ(::sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL);
    }
}

}
