// SPDX-License-Identifier: GPL-3.0-or-later
// Publishing session state on the main thread: a Library of 10,000 recordings as one event, and
// the recorder snapshots a driver sends while recording, with receivers connected.
#include <QuorvantisProduct/session/ProductSession.h>

#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSessionDriver.h>


#include <benchmark/benchmark.h>

namespace {

struct Session {
    Session()
        : session(ProductSession::Configuration {.driver = driver, .isPreview = true, .scheduler = &scheduler})
    {
        QObject::connect(&session, &ProductSession::changed, [this] { ++announcements; });
        QObject::connect(&session, &ProductSession::recordingsChanged,
            [this](const QList<RecordingItem> &recordings) { received += recordings.size(); });
        QObject::connect(&session, &ProductSession::snapshotChanged,
            [this](const SessionSnapshot &snapshot) { received += snapshot.levels.size(); });
    }

    FakeScheduler scheduler;
    std::shared_ptr<FakeSessionDriver> driver = std::make_shared<FakeSessionDriver>();
    ProductSession session;
    qint64 announcements = 0;
    qint64 received = 0;
};

// 10,000 recordings in the order a driver might hold them: mostly oldest first, with runs of
// equal dates that the stable sort must keep.
QList<RecordingItem> library()
{
    QList<RecordingItem> recordings;
    for (int index = 0; index < 10'000; ++index) {
        RecordingItem recording;
        recording.id = QString::number(index);
        recording.title = QStringLiteral("Recording %1").arg(index);
        recording.createdAt = {double(index / 3)};
        recording.segments = {TranscriptSegment {QUuid::createUuid(), 0, QStringLiteral("Some transcript text.")}};
        recordings.append(recording);
    }
    return recordings;
}

void BM_LibraryEventOf10000Recordings(benchmark::State &state)
{
    Session session;
    const DriverEvent event = DriverEvent::library(library());
    for (auto _ : state)
        session.driver->sendEvent(event);
    benchmark::DoNotOptimize(session.received);
}

// A snapshot as a driver sends it while recording: the elapsed time, 48 meter levels and the
// live text so far.
void BM_SnapshotEventWhileRecording(benchmark::State &state)
{
    Session session;
    SessionSnapshot snapshot {.phase = RecordingPhase::recording, .liveText = QString(400, u'x')};
    for (int level = 0; level < 48; ++level)
        snapshot.levels.append(level / 48.0);
    for (auto _ : state) {
        snapshot.elapsed += 0.05;
        session.driver->sendEvent(DriverEvent::snapshot(snapshot));
    }
    benchmark::DoNotOptimize(session.received);
}

}

BENCHMARK(BM_LibraryEventOf10000Recordings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotEventWhileRecording)->Unit(benchmark::kMicrosecond);
