// SPDX-License-Identifier: GPL-3.0-or-later
// publishEngineState() as the driver runs it on every engine change: full engine lists (20
// transcriptions, 50 pastes) that no longer change, so every call after the first only reads.
// The counter shows how often library.json was written during the timed calls (it must be 0).

#include <QuorvantisFoundation/FileFlush.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>

#include <tests/QuorvantisProduct/FakeRecordingEngine.h>
#include <tests/support/FakeScheduler.h>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Everything up to the timed loop builds one driver state. The order matters: the factory is set
// before the engine is installed, the engine is filled before the first publish, and the flush
// count is taken after it.
void BM_PublishUnchangedEngineState(benchmark::State &state)
{
    QTemporaryDir folder;
    FakeScheduler scheduler;
    PublicEngineDriver driver({.stateDirectory = folder.path(),
                               .originDirectory = std::nullopt,
                               .pasteTargetSnapshot = {},
                               .stationSnapshot = [] { return std::optional<QString>(); },
                               .providerFactory = {},
                               .engineOperations = {},
                               .scheduler = &scheduler});
    // The factory below gives ownership away with the returned pointer, so this raw pointer is
    // what remains for filling the fake. It stays null until the factory has run, so the lists can
    // only be filled after installEngine().
    FakeRecordingEngine *engine = nullptr;
    driver.setEngineFactory([&](const RecordingEngineHome &, std::shared_ptr<RecordingTranscriptionProvider>) {
        auto made = std::make_unique<FakeRecordingEngine>();
        engine = made.get();
        return made;
    });
    driver.installEngine(RecordingEngineHome::open(folder.path() + QStringLiteral("/core-home"),
                                                   QStringLiteral("org.example.quorvantis.engine")),
                         nullptr, ProductPreferences());
    const QDateTime now = scheduler.clock().currentDateTime();
    // 20 texts of 1,500 characters and, below, 50 of 300 make 45,000 characters of text in the
    // engine's lists.
    for (int index = 0; index < 20; ++index)
        engine->transcriptions.append(TranscriptionResult{.id = QUuid::createUuid(),
                                                          .rawText = QString(1500, u't'),
                                                          .processedText = std::nullopt,
                                                          .timestamp = now,
                                                          .captureID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                                          .audioURL = std::nullopt});
    for (int index = 0; index < 50; ++index) {
        RecentPaste paste;
        paste.id = QUuid::createUuid();
        paste.text = QString(300, u'p');
        paste.appName = QStringLiteral("Editor");
        paste.timestamp = now;
        engine->pastes.append(paste);
    }
    engine->recording = true;
    engine->level = 0.4;
    driver.setOnEvent([](const DriverEvent &event) { benchmark::DoNotOptimize(&event); });
    // This first publish stays outside the timing and before the flush count is read, so a write
    // it causes is not counted in library_writes.
    driver.publishEngineState();

    // The counts are running totals, so only their difference belongs to the loop: 3 before and 3
    // after gives 0.
    const FlushCounts before = flushCounts();
    for (auto _ : state)
        driver.publishEngineState();
    state.counters["library_writes"] = double(flushCounts().files - before.files);
}

}

BENCHMARK(BM_PublishUnchangedEngineState)->Unit(benchmark::kMicrosecond);
