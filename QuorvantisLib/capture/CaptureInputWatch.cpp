// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureInputWatch.h"

#include <algorithm>

// Adds up the time during which the monitor's byte count stands still and reports a stall once
// that reaches the timeout; otherwise it tells silence from sound by the monitor's own silent run.
// A new count or a pause sets the sum back to zero.
CaptureInput CaptureInputWatch::observe(const CaptureMonitorSnapshot &reading, std::chrono::nanoseconds now,
                                        bool paused)
{
    // The first reading has nothing to be measured from and adds zero. A later one after ten
    // minutes of sleep adds one second, so a single gap cannot reach the five-second timeout.
    const std::chrono::nanoseconds gap =
        m_lastReading ? std::min<std::chrono::nanoseconds>(now - *m_lastReading, kLongestCountedGap)
                      : std::chrono::nanoseconds{};
    m_lastReading = now;
    if (paused || reading.bytes != m_bytes) {
        m_bytes = reading.bytes;
        m_withoutAudio = {};
    } else {
        m_withoutAudio += gap;
    }
    // Tested before silence: a stream that died after zeros still shows its old silent run.
    if (m_withoutAudio >= kStallTimeout)
        return CaptureInput::stalled;
    return reading.silentSeconds() >= kSilenceSeconds ? CaptureInput::silence : CaptureInput::sound;
}
