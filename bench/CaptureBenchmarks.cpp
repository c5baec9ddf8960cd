// SPDX-License-Identifier: GPL-3.0-or-later
// Capture path costs: one chunk through the pause gate and the stream pipe, the resampler's
// speed as a multiple of real time, and the microphone's first audio after its start (on the sound
// server's default source: under scripts/ci-services, its tone).

#include "LatencyPercentiles.h"
#include <QuorvantisLib/capture/CaptureMonitor.h>
#include <QuorvantisLib/transcription/PCMStreamPipe.h>
#include <QuorvantisPlatform/CaptureAudioConverter.h>
#include <QuorvantisPlatform/SystemAudioInput.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numbers>

namespace {

// The drain waits in an event loop, which needs an application object.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "CaptureBenchmarks";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

QByteArray toneBytes(const AudioFormat &format, int frames)
{
    QByteArray bytes(qsizetype(frames) * format.bytesPerFrame(), '\0');
    char *out = bytes.data();
    for (int frame = 0; frame < frames; ++frame) {
        const double value = 0.3 * std::sin(2 * std::numbers::pi * 440 * frame / format.sampleRateHz);
        for (int channel = 0; channel < format.channelCount; ++channel) {
            if (format.sampleFormat == AudioSampleFormat::int16) {
                const qint16 sample = qint16(std::lround(value * 32767));
                std::memcpy(out, &sample, 2);
                out += 2;
            } else {
                const float sample = float(value);
                std::memcpy(out, &sample, 4);
                out += 4;
            }
        }
    }
    return bytes;
}

// A 1,024-byte chunk admitted by the monitor, yielded into the pipe and handed to a session;
// each iteration carries one capture of `chunks` chunks to the end of its drain. "per_chunk" is the
// whole capture's time per chunk, "callback_per_chunk" the recorder's share alone (admit and yield),
// which must not grow when the pipe also hands blocks to the main thread: the recorder never waits
// for it.
void BM_ChunkThroughMonitorAndPipe(benchmark::State &state, bool withBlockReceiver)
{
    ensureApplication();
    const int chunks = int(state.range(0));
    const QByteArray chunk = toneBytes({24000, 1, AudioSampleFormat::int16}, 512);
    qint64 appended = 0;
    qint64 received = 0;
    std::chrono::nanoseconds inCallback{0};
    for (auto _ : state) {
        CaptureMonitor monitor;
        PCMStreamPipe pipe([&appended](const QByteArray &bytes) { appended += bytes.size(); },
                           withBlockReceiver ? PCMStreamPipe::BlockReceiver(
                                                   [&received](const QByteArray &block) { received += block.size(); })
                                             : PCMStreamPipe::BlockReceiver());
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < chunks; ++i) {
            if (monitor.admit(chunk))
                pipe.yield(chunk);
        }
        inCallback += std::chrono::steady_clock::now() - started;
        benchmark::DoNotOptimize(QCoro::waitFor(pipe.drain()));
    }
    benchmark::DoNotOptimize(appended);
    benchmark::DoNotOptimize(received);
    state.counters["per_chunk"] = benchmark::Counter(
        chunks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["callback_per_chunk"] =
        benchmark::Counter(std::chrono::duration<double>(inCallback).count() / (double(state.iterations()) * chunks));
}
BENCHMARK_CAPTURE(BM_ChunkThroughMonitorAndPipe, session, false)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ChunkThroughMonitorAndPipe, sessionAndBlockReceiver, true)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The admit alone, as the recorder's delivery thread pays it.
void BM_MonitorAdmit(benchmark::State &state)
{
    CaptureMonitor monitor;
    const QByteArray chunk = toneBytes({24000, 1, AudioSampleFormat::int16}, 512);
    for (auto _ : state)
        benchmark::DoNotOptimize(monitor.admit(chunk));
}
BENCHMARK(BM_MonitorAdmit);

// Tap buffers of 1,024 frames converted to 24 kHz mono; "x_realtime" is seconds of audio per
// second of work.
void BM_ResamplerRealTime(benchmark::State &state, AudioFormat format)
{
    auto converter = CaptureAudioConverter::create(format, format.channelCount >= 3
                                                               ? CaptureAudioConverter::ChannelMix::firstChannel
                                                               : CaptureAudioConverter::ChannelMix::downMix);
    const AudioBuffer buffer{format, toneBytes(format, 1024)};
    for (auto _ : state)
        benchmark::DoNotOptimize(converter->convert(buffer));
    state.counters["x_realtime"] = benchmark::Counter(1024 / format.sampleRateHz,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_ResamplerRealTime, stereoFloat48k, AudioFormat{48000, 2, AudioSampleFormat::float32});
BENCHMARK_CAPTURE(BM_ResamplerRealTime, monoFloat44k, AudioFormat{44100, 1, AudioSampleFormat::float32});
BENCHMARK_CAPTURE(BM_ResamplerRealTime, monoInt16At16k, AudioFormat{16000, 1, AudioSampleFormat::int16});

// From start() to the first tap buffer of 1,024 frames in the source's own format, with the input
// made and its format asked beforehand; the stream is stopped after each. "first_audio_p50_us" is the
// median.
void BM_MicrophoneFirstAudio(benchmark::State &state)
{
    const std::unique_ptr<AudioInput> input = makeSystemAudioInput();
    const AudioFormat format = input->deviceFormat();
    if (format.channelCount == 0) {
        state.SkipWithError("no sound server or no input device");
        return;
    }
    std::mutex mutex;
    std::condition_variable arrived;
    bool first = false;
    std::vector<double> microseconds;
    input->installTap(1024, format, [&](const AudioBuffer &) {
        const std::lock_guard lock(mutex);
        first = true;
        arrived.notify_all();
    });
    for (auto _ : state) {
        {
            const std::lock_guard lock(mutex);
            first = false;
        }
        const auto started = std::chrono::steady_clock::now();
        input->start();
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(10), [&] { return first; })) {
            state.SkipWithError("no audio within ten seconds");
            break;
        }
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(waited.count());
        microseconds.push_back(waited.count() * 1e6);
        lock.unlock();
        input->stop();
    }
    input->removeTap();
    input->stop();
    reportLatencyPercentiles(state, microseconds, "first_audio");
}
BENCHMARK(BM_MicrophoneFirstAudio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
