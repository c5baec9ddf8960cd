// SPDX-License-Identifier: GPL-3.0-or-later
// The companion run's output capture: a reader draining a 16 MiB burst (the cap of a stream), and
// the time from requestStop() to `exited` while something still holds the pipe's write end, as a
// descendant of the companion would.
#include <QuorvantisLib/companion/PipeCaptureReader.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {
using CLIRunner::PipeCaptureReader;

void drainBurstToTheCap(benchmark::State &state)
{
    const QByteArray chunk(64 * 1024, 'x');
    const qsizetype total = PipeCaptureReader::captureLimit;
    for (auto _ : state) {
        const auto reader = PipeCaptureReader::make();
        std::thread writer([&] {
            for (qsizetype written = 0; written < total;) {
                const ssize_t count = ::write(reader->writeDescriptor(), chunk.constData(), size_t(chunk.size()));
                if (count <= 0)
                    break;
                written += count;
            }
            reader->closeWriteDescriptor();
        });
        reader->exited.acquire();
        writer.join();
        reader->closeWakeupDescriptors();
    }
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(drainBurstToTheCap)->Unit(benchmark::kMillisecond)->UseRealTime();

void stopWhileTheWriteEndIsHeld(benchmark::State &state)
{
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto reader = PipeCaptureReader::make();
        // Let the thread reach its wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto start = std::chrono::steady_clock::now();
        reader->requestStop();
        reader->exited.acquire();
        const std::chrono::duration<double, std::micro> latency = std::chrono::steady_clock::now() - start;
        latencies.push_back(latency.count());
        state.SetIterationTime(latency.count() / 1e6);
        reader->closeWriteDescriptor();
        reader->closeWakeupDescriptors();
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
}
BENCHMARK(stopWhileTheWriteEndIsHeld)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(500);
}
