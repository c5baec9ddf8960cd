// SPDX-License-Identifier: GPL-3.0-or-later
// Fingerprinting the longest retained capture a retry accepts, 30 minutes (86,400,044 bytes): the
// time of one reading (a retry reads the file twice) and how far it raises the peak resident size.
#include "ResidentMemory.h"

#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisProduct/model/RetainedTranscriptionAudio.h>

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void fingerprintThirtyMinutes(benchmark::State &state)
{
    constexpr qsizetype kPayloadBytes = 86'400'000;
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("take.wav"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the capture");
            return;
        }
        file.write(wavHeader(kPayloadBytes, 24000, 1, 16));
        QByteArray second(48000, Qt::Uninitialized);
        for (qsizetype i = 0; i < second.size(); ++i)
            second[i] = char(i * 31);
        for (qsizetype written = 0; written < kPayloadBytes; written += second.size())
            file.write(second);
    }
    const QUrl url = QUrl::fromLocalFile(path);

    resetPeakResidentSize();
    const qint64 residentBefore = statusKiB("VmRSS");
    for (auto _ : state)
        benchmark::DoNotOptimize(RetainedTranscriptionAudio(url).sourceByteLength());
    state.SetBytesProcessed(state.iterations() * (kPayloadBytes + 44));
    state.counters["peak_rss_growth_MB"] = double(statusKiB("VmHWM") - residentBefore) / 1024.0;
}
BENCHMARK(fingerprintThirtyMinutes)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
