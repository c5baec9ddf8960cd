// SPDX-License-Identifier: GPL-3.0-or-later
// Recovery of a long journal: wall time, and how far the peak resident memory rises while the
// WAV is written. The payload is copied in pieces, so the rise must not grow with the length:
// compare ten minutes with one hour (172,800,000 bytes).

#include <QuorvantisProduct/journal/CaptureJournal.h>
#include <QuorvantisProduct/journal/JournalFiles.h>

#include "ResidentMemory.h"

#include <tests/support/EventLoop.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Measures the recovery of a made-up journal, whose length in minutes is the benchmark argument.
// Every iteration writes a fresh journal of PCM data and a manifest into its own temporary library
// with the timer paused, then times CaptureJournal::recover() on it. Resident memory is read on
// both sides of that call, and the largest rise of all iterations is reported.
constexpr qint64 kBytesPerMinute = 48000 * 60;

void writeJournal(const QString &library, qint64 bytes)
{
    const QString journal = library + QStringLiteral("/capture-journals/10000000-0000-4000-8000-000000000000");
    QDir().mkpath(journal);
    QFile audio(journal + QStringLiteral("/audio.pcm"));
    audio.open(QIODevice::WriteOnly);
    const QByteArray piece(1 << 20, '\x21');
    // Writes 1 MiB at a time and cuts the last piece short: ten minutes are 28,800,000 bytes, so
    // 27 whole pieces and one of 488,448. The final subtraction takes left below zero, which also
    // ends the loop.
    for (qint64 left = bytes; left > 0; left -= piece.size())
        audio.write(piece.constData(), std::min<qint64>(left, piece.size()));
    audio.close();
    CaptureJournalManifest manifest;
    manifest.captureID = QStringLiteral("0C1B9F4E-51D7-4C69-9F06-8D2B0C0E5A11");
    manifest.language = QStringLiteral("en");
    // Matches the length of audio.pcm exactly; the check after recovery expects this same byte
    // count back.
    manifest.committedBytes = bytes;
    JournalFiles::writeManifest(manifest, journal);
}

void BM_RecoverJournal(benchmark::State &state)
{
    const qint64 bytes = state.range(0) * kBytesPerMinute;
    qint64 peakRise = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir library;
        writeJournal(library.path(), bytes);
        // Read after the journal is written, so that memory the setup leaves resident counts
        // towards the baseline and not the rise. The peak is reset next, for the same reason.
        const qint64 residentBefore = statusKiB("VmRSS");
        resetPeakResidentSize();
        state.ResumeTiming();

        const auto records = waitFor(CaptureJournal::recover({.libraryFolder = library.path(),
                                                               .existingAudio = {},
                                                               .hooks = {},
                                                               .preservingJournal = std::nullopt,
                                                               .onInvalidJournal = {}}),
                                     std::chrono::minutes(5));

        state.PauseTiming();
        // Taken while the recovered records are still held. The maximum is kept because a later
        // iteration may reuse memory the first one already made resident, and so show a smaller
        // rise.
        peakRise = std::max(peakRise, statusKiB("VmHWM") - residentBefore);
        if (records.size() != 1 || records[0]->byteCount() != bytes)
            state.SkipWithError("the journal was not recovered whole");
        state.ResumeTiming();
    }
    state.counters["payload_MB"] = double(bytes) / 1e6;
    state.counters["peak_rss_rise_KiB"] = double(peakRise);
    state.SetBytesProcessed(state.iterations() * bytes);
}

}

// Real time is used because the default, the main thread's processor time, would leave out waiting
// and work on other threads.
BENCHMARK(BM_RecoverJournal)->Arg(10)->Arg(60)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
