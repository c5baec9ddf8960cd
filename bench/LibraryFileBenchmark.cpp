// SPDX-License-Identifier: GPL-3.0-or-later
// The Library file of a large Library: 10,000 recordings with transcripts of one to two KB and
// 1,000 paste receipts, and of one a tenth of that. Loading is the engine driver's construction;
// writing is the main-thread stall of every rename, delete or paste.

#include <QuorvantisProduct/driver/LibraryArchive.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>

#include <tests/support/FakeScheduler.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// `recordings` entries and a tenth as many paste receipts.
LibraryArchive largeLibrary(int recordings)
{
    LibraryArchive archive;
    for (int index = 0; index < recordings; ++index) {
        const QString text = QString(1024 + (index % 1024), QChar(u'a' + index % 26));
        archive.recordings.append(RecordingItem{
            .id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
            .title = text.left(65),
            .createdAt = {786'000'000.0 + index},
            .duration = 12.5,
            .segments = {TranscriptSegment{.id = QUuid::createUuid(), .start = 0, .text = text}},
            .audioURL = QUrl::fromLocalFile(QStringLiteral("/home/user/Library/core-home/audio/%1.wav").arg(index)),
            .isSaved = true,
            .transcriptionState = RecordingTranscriptionState::complete,
        });
    }
    for (int index = 0; index < recordings / 10; ++index) {
        archive.receipts.append(PasteReceipt{
            .id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
            .destination = QStringLiteral("Text Editor"),
            .bundleIdentifier = QStringLiteral("org.example.editor"),
            .text = QString(200, u'p'),
            .createdAt = {786'000'000.0 + index},
            .delivery = PasteDelivery::confirmed,
        });
    }
    return archive;
}

void BM_LoadLargeLibrary(benchmark::State &state)
{
    QTemporaryDir folder;
    largeLibrary(int(state.range(0))).write(folder.path());
    FakeScheduler scheduler;
    for (auto _ : state) {
        PublicEngineDriver driver({.stateDirectory = folder.path(),
                                   .originDirectory = std::nullopt,
                                   .pasteTargetSnapshot = {},
                                   .stationSnapshot = [] { return std::optional<QString>(); },
                                   .providerFactory = {},
                                   .engineOperations = {},
                                   .scheduler = &scheduler});
        benchmark::DoNotOptimize(driver.recordings().size());
    }
    state.counters["file_MiB"] = double(QFileInfo(LibraryArchive::filePath(folder.path())).size()) / (1024 * 1024);
}

void BM_WriteLargeLibrary(benchmark::State &state)
{
    QTemporaryDir folder;
    const LibraryArchive archive = largeLibrary(int(state.range(0)));
    for (auto _ : state)
        archive.write(folder.path());
}

}

BENCHMARK(BM_LoadLargeLibrary)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLargeLibrary)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond);
