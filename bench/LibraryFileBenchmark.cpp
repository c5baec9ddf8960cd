// SPDX-License-Identifier: GPL-3.0-or-later
// The Library file of a large Library: 10,000 recordings of twenty segments each (a 30 MB file)
// with 1,000 paste receipts, and one a tenth of that. Loading is what every launch does first: a
// process of its own reads the file once, on memory nothing touched before, so neither the pages
// nor the allocator of an earlier load help it. Writing is the main-thread stall of every rename,
// delete or paste.

#include <QuorvantisProduct/driver/LibraryArchive.h>

#include <tests/QuorvantisProduct/LargeLibrary.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const ReferenceDate kNewest {786'000'000};

double fileMiB(const QString &folder)
{
    return double(QFileInfo(LibraryArchive::filePath(folder)).size()) / (1024 * 1024);
}

// Each iteration is one launch's read, timed inside a fresh process: the time it took, the
// processor time it cost (every thread's, less disturbed by a busy machine than the time), the rise
// of the resident size to its peak and what stays resident with the Library held.
void BM_FirstLibraryLoad(benchmark::State &state)
{
    QTemporaryDir folder;
    largeLibrary(int(state.range(0)), kNewest).write(folder.path());
    double processor = 0;
    double peakRise = 0;
    double residentRise = 0;
    for (auto _ : state) {
        QProcess load;
        load.start(QStringLiteral(QUORVANTIS_LIBRARY_LOAD_ONCE), {folder.path()});
        if (!load.waitForFinished(60000) || load.exitCode() != 0) {
            state.SkipWithError("the Library could not be read");
            return;
        }
        const QJsonObject figures = QJsonDocument::fromJson(load.readAllStandardOutput()).object();
        if (figures.value(QStringLiteral("recordings")).toInt() != state.range(0)) {
            state.SkipWithError("the Library read is not the one written");
            return;
        }
        processor += figures.value(QStringLiteral("processorMilliseconds")).toDouble();
        const double before = figures.value(QStringLiteral("residentBeforeKiB")).toDouble();
        peakRise += (figures.value(QStringLiteral("peakKiB")).toDouble() - before) / 1024;
        residentRise += (figures.value(QStringLiteral("residentAfterKiB")).toDouble() - before) / 1024;
        state.SetIterationTime(figures.value(QStringLiteral("milliseconds")).toDouble() / 1000);
    }
    state.counters["file_MiB"] = fileMiB(folder.path());
    state.counters["processor_ms"] = benchmark::Counter(processor, benchmark::Counter::kAvgIterations);
    state.counters["peak_rise_MiB"] = benchmark::Counter(peakRise, benchmark::Counter::kAvgIterations);
    state.counters["held_MiB"] = benchmark::Counter(residentRise, benchmark::Counter::kAvgIterations);
}

void BM_WriteLargeLibrary(benchmark::State &state)
{
    QTemporaryDir folder;
    const LibraryArchive archive = largeLibrary(int(state.range(0)), kNewest);
    for (auto _ : state)
        archive.write(folder.path());
    state.counters["file_MiB"] = fileMiB(folder.path());
}

}

BENCHMARK(BM_FirstLibraryLoad)->Arg(10000)->Arg(1000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLargeLibrary)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond);
