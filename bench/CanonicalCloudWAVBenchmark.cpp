// SPDX-License-Identifier: GPL-3.0-or-later
// The canonical cloud WAV: preparing a 48 kHz mono source of one and of thirty minutes (time, and
// the rise of the peak resident size, which must not grow with the length), and the digest of the
// largest canonical file (MB/s).
#include "ResidentMemory.h"

#include <QuorvantisCloudIntegration/audio/CanonicalCloudWAV.h>

#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisLib/capture/CaptureWav.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// A 48 kHz WAV of a speech-like mix of tones, written a second at a time so that making it does
// not raise the peak measured afterwards.
void writeCanonicalBenchmarkSource(const QString &path, qint64 frames)
{
    AtomicFileWriter writer(path);
    writer.write(wavHeader(quint64(frames * 2), 48000, 1, 16));
    std::vector<qint16> second(48000);
    for (qint64 start = 0; start < frames; start += 48000) {
        const qint64 count = std::min<qint64>(48000, frames - start);
        for (qint64 index = 0; index < count; ++index) {
            const double t = double(start + index) / 48000;
            second[size_t(index)] = qint16(std::lround(
                8000 * std::sin(2 * std::numbers::pi * 220 * t) + 4000 * std::sin(2 * std::numbers::pi * 1900 * t)));
        }
        writer.write(QByteArrayView(reinterpret_cast<const char *>(second.data()), count * 2));
    }
    writer.commit();
}

void prepareCanonicalCloudWAV(benchmark::State &state)
{
    const qint64 frames = state.range(0);
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("recording.wav"));
    writeCanonicalBenchmarkSource(source, frames);
    const QUrl preparation = QUrl::fromLocalFile(folder.filePath(QStringLiteral("audio-preparation")));

    qint64 peakRise = 0;
    for (auto _ : state) {
        resetPeakResidentSize();
        const qint64 before = statusKiB("VmHWM");
        const PreparedCloudAudio prepared = CanonicalCloudWAV::prepare(QUrl::fromLocalFile(source), preparation);
        peakRise = std::max(peakRise, statusKiB("VmHWM") - before);
        state.PauseTiming();
        QFile::remove(prepared.url.toLocalFile());
        state.ResumeTiming();
    }
    state.counters["x_realtime"] = benchmark::Counter(double(frames) / 48000, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rise_MB"] = double(peakRise) / 1024.0;
}
BENCHMARK(prepareCanonicalCloudWAV)->Name("prepare/1_minute_48kHz")->Arg(48000 * 60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(prepareCanonicalCloudWAV)->Name("prepare/30_minutes_48kHz")->Arg(48000 * 1800)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void digestLargestCanonicalFile(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("largest.wav"));
    {
        AtomicFileWriter writer(path);
        const QByteArray block(1 << 20, '\x5a');
        for (qint64 left = CanonicalCloudWAV::kMaximumFileBytes; left > 0; left -= block.size())
            writer.write(QByteArrayView(block).first(qsizetype(std::min<qint64>(left, block.size()))));
        writer.commit();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(CanonicalCloudWAV::digest(QUrl::fromLocalFile(path)));
    state.SetBytesProcessed(state.iterations() * CanonicalCloudWAV::kMaximumFileBytes);
}
BENCHMARK(digestLargestCanonicalFile)->Name("digest/86400044_bytes")->Unit(benchmark::kMillisecond)->UseRealTime();

}
