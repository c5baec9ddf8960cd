// SPDX-License-Identifier: GPL-3.0-or-later
// Writing one hour of captured PCM (172.8 MB) as a WAV file: time, and how far the write raises
// the process's peak memory above the capture it is given.
#include <QuorvantisLib/capture/CaptureWav.h>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {
long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void writeOneHourWav(benchmark::State &state)
{
    constexpr qsizetype kOneHourBytes = 3600LL * 48000;
    QByteArray pcm(kOneHourBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < pcm.size(); ++i)
        pcm[i] = char(i * 31);
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("audio/recording.wav"));

    const long peakBefore = peakResidentKilobytes();
    for (auto _ : state)
        writeWAV(pcm, 24000, 1, 16, path);
    state.SetBytesProcessed(state.iterations() * pcm.size());
    state.counters["peak_rss_growth_MB"] = double(peakResidentKilobytes() - peakBefore) / 1024.0;
    state.counters["capture_MB"] = double(pcm.size()) / (1024.0 * 1024.0);
}
BENCHMARK(writeOneHourWav)->Unit(benchmark::kMillisecond)->Iterations(5);
}
