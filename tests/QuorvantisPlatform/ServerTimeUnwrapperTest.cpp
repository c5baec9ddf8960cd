// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/ServerTimeUnwrapper.h>

#include <gtest/gtest.h>

// Feeds one unwrapper a series of 32-bit millisecond stamps and checks the seconds it returns. The
// calls share its state, so their order matters: a result depends on the wraps seen before it.
TEST(ServerTimeUnwrapper, ServerTimeKeepsIncreasingAcrossThe32BitWrap)
{
    ServerTimeUnwrapper unwrapper;
    EXPECT_DOUBLE_EQ(unwrapper.seconds(1500), 1.5);
    EXPECT_DOUBLE_EQ(unwrapper.seconds(0xFFFFFF00u), 4294967.04);
    EXPECT_DOUBLE_EQ(unwrapper.seconds(0xFFFFFFFFu), 4294967.295);
    EXPECT_DOUBLE_EQ(unwrapper.seconds(100), 4294967.396) << "wrapped past 2^32 ms";
    EXPECT_DOUBLE_EQ(unwrapper.seconds(90), 4294967.386) << "a stamp slightly out of order is no wrap";
    // More than half the 32-bit range above the last stamp, yet still a step forward within the
    // second round, not a return to the first.
    EXPECT_DOUBLE_EQ(unwrapper.seconds(0xF0000000u), 4294967.296 + 4026531.84);
    EXPECT_DOUBLE_EQ(unwrapper.seconds(5), 2 * 4294967.296 + 0.005) << "and again";
}
