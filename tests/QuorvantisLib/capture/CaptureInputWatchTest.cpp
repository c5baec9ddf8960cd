// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/capture/CaptureInputWatch.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// A computer that slept (or a process that was stopped) between two readings is not a stream
// that stopped: of such a gap only a second counts towards the stall.
TEST(CaptureInputWatch, ALongGapBetweenReadingsCountsAsASecondOnly)
{
    CaptureInputWatch watch;
    const CaptureMonitorSnapshot reading{.bytes = 4800};
    EXPECT_EQ(watch.observe(reading, 10s, false), CaptureInput::sound);
    EXPECT_EQ(watch.observe(reading, 10min, false), CaptureInput::sound);
    std::chrono::nanoseconds now = 10min;
    for (int tick = 1; tick < 40; ++tick) {
        now += 100ms;
        ASSERT_EQ(watch.observe(reading, now, false), CaptureInput::sound) << tick;
    }
    EXPECT_EQ(watch.observe(reading, now + 100ms, false), CaptureInput::stalled);
    // Audio again: the wait starts over.
    EXPECT_EQ(watch.observe({.bytes = 9600}, now + 200ms, false), CaptureInput::sound);
}
