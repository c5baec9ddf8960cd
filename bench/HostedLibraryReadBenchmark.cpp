// SPDX-License-Identifier: GPL-3.0-or-later
// The hosted Library refresh's reading half: the paged read of 9,999 recordings (99 full pages
// and one of 99; the reader refuses 10,000) from the hosted double over loopback TLS, each with a
// transcript of one to two KB, with the peak resident memory's rise over the whole read; one page
// of 100 such records decoded; and their merge with 10,000 local recordings (goal: under 50 ms).
#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisCloudIntegration/library/HostedLibraryMerge.h>
#include <QuorvantisCloudIntegration/library/HostedPageReader.h>

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/SystemScheduler.h>

#include "ResidentMemory.h"

#include <tests/QuorvantisCloudIntegration/library/HostedLibraryProbe.h>
#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TestCertificates.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

constexpr int kHostedLibrarySize = 9'999;

// The using declaration makes pages() public here, so the benchmark can call the paged read
// directly.
class BenchmarkPageReader : public HostedLibraryProbe<HostedPageReader> {
public:
    using HostedLibraryProbe::HostedLibraryProbe;
    using HostedPageReader::pages;
};

// The token is taken by value, so the coroutine's frame holds its own copy and does not depend on
// the caller's string. The credential's other fields keep their defaults.
QCoro::Task<HostedAccessCredential> pageReaderCredential(QString token)
{
    HostedAccessCredential credential;
    credential.token = std::move(token);
    co_return credential;
}

QString hostedLibraryId(int index)
{
    // The index fills the last group as 12 zero-padded lower-case hex digits, so each index has
    // its own id: 255 ends in 0000000000ff.
    return QStringLiteral("6f9619ff-8b86-d011-b42d-%1").arg(index, 12, 16, QLatin1Char('0'));
}

// One to two KB of text, different for every index.
QString hostedLibraryTranscript(int index)
{
    // The sentence is repeated 65 to 128 times, depending on the index modulo 64. Index 1000 gives
    // 17 characters times 105, which is 1,785.
    return QStringLiteral("Transcript %1. ").arg(index).repeated(1 + 1024 / 16 + index % 64);
}

HostedRecordings::Recording hostedLibraryRecording(int index)
{
    HostedRecordings::Recording recording;
    recording.id = hostedLibraryId(index);
    // Each recording is one second older than the one before it, so no two share a time: index 0
    // is at 08:00:00 and index 60 at 07:59:00.
    recording.createdAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).addSecs(-index).toString(Qt::ISODateWithMs);
    recording.durationMs = 1000 + index;
    recording.transcript = hostedLibraryTranscript(index);
    recording.provenance = QJsonObject{{"originStation", "Desk"}};
    return recording;
}

// The store is filled and the token granted before the loop, so the timing covers the reads and
// their memory readings. Both maxima are kept across the iterations, and the counters report the
// worst read, not an average.
void BM_PagedReadOfTheHostedLibrary(benchmark::State &state)
{
    HostedDouble hosted(TestCertificates::shared().serverConfiguration);
    for (int index = 0; index < kHostedLibrarySize; ++index)
        hosted.recordings.store(hostedLibraryRecording(index));
    const QString token = QString::fromLatin1(hosted.broker.grantAccessToken());
    SystemScheduler scheduler(QCoreApplication::instance());
    std::unique_ptr<CloudHTTPSession> transport = CloudHTTP::session(scheduler, {TestCertificates::shared().authority});
    BenchmarkPageReader reader(APIBase(hosted.apiBase()), *transport);
    reader.provider = [token] { return pageReaderCredential(token); };

    qint64 peakRiseKiB = 0;
    qint64 slowestReadMs = 0;
    for (auto _ : state) {
        // The peak is reset before each read, as it would otherwise still hold the highest value
        // of an earlier one. The rise is the new peak less the resident size at the start: 80 MiB
        // before and a peak of 95 MiB give 15.
        resetPeakResidentSize();
        QElapsedTimer clock;
        clock.start();
        const qint64 before = statusKiB("VmRSS");
        const SharedTask<QList<RemoteRecording>> reading(
            reader.pages<RemoteRecording>(QStringLiteral("recordings"), QStringLiteral("recordings")));
        runUntil([&] { return reading.isFinished(); }, std::chrono::minutes(5));
        try {
            // Comparing the size keeps a read that ended early from passing as a fast one. An
            // exception from the read is reported as a skipped benchmark.
            if (waitFor(reading.future()).size() != kHostedLibrarySize)
                state.SkipWithError("the read missed recordings");
        } catch (...) {
            state.SkipWithError("the read failed");
        }
        slowestReadMs = std::max(slowestReadMs, clock.elapsed());
        peakRiseKiB = std::max(peakRiseKiB, statusKiB("VmHWM") - before);
    }
    // The whole read takes 100 pages, so this is the slowest read's average per page, not its
    // slowest page: 2,500 ms gives 25.
    state.counters["slowest_ms_per_page"] = double(slowestReadMs) / 100;
    state.counters["peak_rise_MiB"] = double(peakRiseKiB) / 1024;
}

// Always builds a full page of 100 records, even past the library's end. The "recordings" key must
// match the one the callers pass to page().
QByteArray hostedLibraryPage(int first)
{
    QJsonArray records;
    for (int index = first; index < first + 100; ++index)
        records.append(hostedLibraryRecording(index).toJson());
    return QJsonDocument(QJsonObject{{"recordings", records}}).toJson(QJsonDocument::Compact);
}

void BM_OnePageDecoded(benchmark::State &state)
{
    // The body is built once outside the loop, so only the decoding is timed. Its size times the
    // iterations gives the throughput.
    const QByteArray body = hostedLibraryPage(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(HostedPageReader::page<RemoteRecording>(body, QStringLiteral("recordings")));
    state.SetBytesProcessed(state.iterations() * body.size());
}

void BM_MergeWithTheLocalLibrary(benchmark::State &state)
{
    QList<RemoteRecording> remote;
    // The last round starts at 9,900 and adds index 9,999 too, making 10,000 records. The resize
    // below drops that one, which leaves the last local recording without a remote twin.
    for (int first = 0; first < kHostedLibrarySize; first += 100)
        remote.append(HostedPageReader::page<RemoteRecording>(hostedLibraryPage(first), QStringLiteral("recordings")));
    remote.resize(kHostedLibrarySize);
    // Every remote recording has an upper-case local twin, every other one with another text; one
    // local recording more, unsaved, that the service lacks.
    QList<RecordingItem> local;
    // The bound is inclusive, so this makes 10,000 items, and only index 9,999 is unsaved.
    for (int index = 0; index <= kHostedLibrarySize; ++index) {
        RecordingItem item;
        item.id = hostedLibraryId(index).toUpper();
        item.title = QStringLiteral("Recording %1").arg(index);
        // Odd indexes carry the hosted text and even ones "Local text", so 5,000 of the 9,999
        // pairs differ.
        item.segments = {TranscriptSegment{.id = QUuid::createUuid(), .start = 0,
                                           .text = index % 2 ? hostedLibraryTranscript(index) : QStringLiteral("Local text")}};
        item.isSaved = index < kHostedLibrarySize;
        item.transcriptionState = RecordingTranscriptionState::complete;
        local.append(item);
    }

    for (auto _ : state)
        benchmark::DoNotOptimize(HostedLibraryMerge::merged(local, {}, remote, {}, {}));
}

} // namespace

// Real time includes the waiting on the connection, which CPU time would leave out. The fixed
// count of three keeps Google Benchmark from searching for one by rerunning the function with its
// whole setup.
BENCHMARK(BM_PagedReadOfTheHostedLibrary)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OnePageDecoded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeWithTheLocalLibrary)->Unit(benchmark::kMillisecond);
