// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/capture/CaptureMonitor.h>

#include <chrono>
#include <optional>

// What reaches a running capture: sound; only exact digital silence, which no microphone gives
// (its source was taken away and the sound server moved the stream to one that delivers
// nothing); or no audio at all (the stream died, with its sound server for one).
enum class CaptureInput { sound, silence, stalled };

// Judges a running capture's input from its monitor's readings over time.
class CaptureInputWatch {
public:
    // Exact zeros for this much audio mean that no sound reaches the input.
    static constexpr double kSilenceSeconds = 3.0;
    // No audio at all for this long, while not paused, means the stream has stopped (or, before
    // its first audio, that it never started). An input hands its audio over every few tens of
    // milliseconds; a loaded computer may hold a fragment back for a second or two, never for this
    // long.
    static constexpr std::chrono::seconds kStallTimeout{5};
    // Readings further apart than this mean that the computer slept or the process was stopped,
    // not the stream: only this much of such a gap counts.
    static constexpr std::chrono::seconds kLongestCountedGap{1};

    // A reading taken at `now` on a monotonic clock. A paused capture takes no audio: its wait
    // starts again when it resumes.
    CaptureInput observe(const CaptureMonitorSnapshot &reading, std::chrono::nanoseconds now, bool paused);

private:
    std::optional<std::chrono::nanoseconds> m_lastReading;
    qint64 m_bytes = 0;
    std::chrono::nanoseconds m_withoutAudio{};
};
