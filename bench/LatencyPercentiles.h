// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

// Reports the median, the 99th percentile and the longest of `microseconds` as the counters
// "<name>_p50_us", "<name>_p99_us" and "<name>_max_us".
inline void reportLatencyPercentiles(benchmark::State &state, std::vector<double> microseconds, const std::string &name)
{
    if (microseconds.empty())
        return;
    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double fraction) { return microseconds[std::size_t(fraction * double(microseconds.size() - 1))]; };
    state.counters[name + "_p50_us"] = at(0.50);
    state.counters[name + "_p99_us"] = at(0.99);
    state.counters[name + "_max_us"] = microseconds.back();
}
