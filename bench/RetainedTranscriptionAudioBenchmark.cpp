// SPDX-License-Identifier: GPL-3.0-or-later
// Fingerprinting the longest retained capture a retry accepts, 30 minutes (86,400,044 bytes): the
// time of one reading (a retry reads the file twice) and how far it raises the peak resident size.
#include "LongCaptureFile.h"
#include "ResidentMemory.h"

#include <QuorvantisProduct/model/RetainedTranscriptionAudio.h>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void fingerprintThirtyMinutes(benchmark::State &state)
{
    constexpr qsizetype kPayloadBytes = 86'400'000;
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("take.wav"));
    if (!writeLongCapture(path, kPayloadBytes)) {
        state.SkipWithError("cannot write the capture");
        return;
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
