// SPDX-License-Identifier: GPL-3.0-or-later
// Converting captured 24 kHz audio into the recognizer's 16 kHz WAV: speed as a multiple of real
// time, and how far a conversion raises the process's peak memory (it should not grow with the
// length). Two inputs: 30 minutes (86,400,044 bytes) and one streamed step (1,452,044 bytes).
#include <QuorvantisLocalIntegration/audio/LocalWAVConverter.h>

#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisLib/capture/CaptureWav.h>

#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include <sys/resource.h>

namespace {

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A 24 kHz WAV of a speech-like mix of tones, written a second at a time so that making it does
// not raise the peak memory measured afterwards.
void writeSource(const QString &path, qint64 frames)
{
    AtomicFileWriter writer(path);
    writer.write(wavHeader(quint32(frames * 2), 24000, 1, 16));
    std::vector<qint16> second(24000);
    for (qint64 start = 0; start < frames; start += 24000) {
        const qint64 count = std::min<qint64>(24000, frames - start);
        for (qint64 index = 0; index < count; ++index) {
            const double t = double(start + index) / 24000;
            second[size_t(index)] = qint16(std::lround(
                8000 * std::sin(2 * std::numbers::pi * 220 * t) + 4000 * std::sin(2 * std::numbers::pi * 1900 * t)));
        }
        writer.write(QByteArrayView(reinterpret_cast<const char *>(second.data()), count * 2));
    }
    writer.commit();
}

void convertCapture(benchmark::State &state)
{
    const qint64 frames = state.range(0);
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("capture.wav"));
    writeSource(source, frames);
    const QUrl destination = QUrl::fromLocalFile(folder.filePath(QStringLiteral("recognizer.wav")));

    const long peakBefore = peakResidentKilobytes();
    for (auto _ : state)
        LocalWAVConverter::convert(QUrl::fromLocalFile(source), destination);
    state.counters["x_realtime"] = benchmark::Counter(double(frames) / 24000, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_growth_MB"] = double(peakResidentKilobytes() - peakBefore) / 1024.0;
    state.counters["peak_rss_MB"] = double(peakResidentKilobytes()) / 1024.0;
}
// One streamed step first, so that the 30 minutes cannot hide its peak under an earlier one.
BENCHMARK(convertCapture)->Name("convert/step_1452044_bytes")->Arg(726000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(convertCapture)->Name("convert/30_minutes")->Arg(43200000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}
