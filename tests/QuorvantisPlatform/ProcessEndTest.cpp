// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/ProcessEnd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace ProcessEndTest {

void sayDestructorsRan()
{
    std::fputs("exit-time destructors ran\n", stderr);
}

// What a process wrote is out, with the status it ends with; what it left for exit to run is not
// run.
TEST(ProcessEnd, FlushesTheStreamsAndSkipsTheExitTimeDestructors)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(sayDestructorsRan);
            static char buffer[256];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
            std::fputs("written before the end\n", stderr);
            endProcess(7);
        },
        testing::ExitedWithCode(7),
        testing::AllOf(testing::HasSubstr("written before the end"), testing::Not(testing::HasSubstr("ran"))));
}

} // namespace ProcessEndTest
