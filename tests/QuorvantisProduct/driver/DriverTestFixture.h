// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisFoundation/BackgroundWrites.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/journal/JournalFiles.h>

#include <tests/QuorvantisProduct/FakeRecordingEngine.h>
#include <tests/QuorvantisProduct/JournalTestSupport.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/ThrownError.h>

#include <QDir>
#include <QPromise>

#include <gtest/gtest.h>

#include <sys/stat.h>


inline constexpr double kDay = 86400;

inline RecordingItem entry(const QString &id, std::optional<RecordingTranscriptionState> state, bool saved = true)
{
    return RecordingItem{.id = id,
                         .title = QStringLiteral("Notes ") + id,
                         .createdAt = {786'000'000},
                         .duration = 3,
                         .segments = {TranscriptSegment{.id = QUuid::createUuid(), .start = 0, .text = QStringLiteral("first words")}},
                         .isSaved = saved,
                         .transcriptionState = state};
}

struct FileStamp {
    ino_t inode;
    timespec modified;
    bool operator==(const FileStamp &other) const
    {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec
            && modified.tv_nsec == other.modified.tv_nsec;
    }
};

// Library writes held by holdLibraryWrites() until release() or the end of this hold.
struct LibraryWritesHold {
    LibraryWritesHold() { gate.start(); }
    ~LibraryWritesHold() { release(); }
    void release()
    {
        if (!gate.future().isFinished())
            gate.finish();
    }
    QPromise<void> gate;
};

// A driver on a temporary Library folder, recording the events it sends.
class PublicEngineDriverTest : public ::testing::Test {
protected:
    QString folder() const { return home.filePath(QStringLiteral("Library")); }
    QString file() const { return LibraryArchive::filePath(folder()); }
    ReferenceDate now() const { return ReferenceDate::fromDateTime(scheduler.clock().currentDateTime()); }

    PasteReceipt receiptAged(double seconds, const QString &id = {}) const
    {
        return PasteReceipt{.id = id.isEmpty() ? QString::number(seconds) : id,
                            .destination = QStringLiteral("Editor"),
                            .text = QStringLiteral("pasted"),
                            .createdAt = {now().secondsSinceReferenceDate - seconds}};
    }

    // Written after the writes of the drivers released before, which land after them.
    void store(const QList<RecordingItem> &recordings, const QList<PasteReceipt> &receipts = {})
    {
        waitForFolderWrites(folder());
        LibraryArchive{recordings, receipts}.write(folder());
    }

    // A driver that reads the Library folder's file itself, or takes over `library`, read before.
    std::shared_ptr<PublicEngineDriver> makeDriver(PublicEngineDriver::ProviderFactory providerFactory = {},
                                                   std::optional<LibraryArchive> library = std::nullopt)
    {
        PublicEngineDriver::Configuration configuration{
            .stateDirectory = folder(),
            .originDirectory = std::nullopt,
            .pasteTargetSnapshot = [this] { return frontTarget; },
            .stationSnapshot = [] { return QStringLiteral("studio"); },
            .providerFactory = std::move(providerFactory),
            .engineOperations = {},
            .scheduler = &scheduler,
        };
        auto driver = library ? std::make_shared<PublicEngineDriver>(std::move(configuration), std::move(*library))
                              : std::make_shared<PublicEngineDriver>(std::move(configuration));
        driver->setOnEvent([this](const DriverEvent &event) { events.push_back(event); });
        return driver;
    }

    // The Library's audio folder, where saved captures keep their WAV files.
    QString audioFolder() const { return folder() + QStringLiteral("/core-home/.tavro/quorvantis/audio"); }

    // A journal left by a crashed capture of `id`, in a folder named after it unless `name` is
    // given, holding `committedBytes` of audio.
    // The PCM a capture of `bytes` delivered, as leaveJournal() leaves it.
    static QByteArray capturedAudio(qint64 bytes)
    {
        QByteArray audio(qsizetype(bytes), '\0');
        for (qsizetype index = 0; index < audio.size(); ++index)
            audio[index] = char(index * 7 + 3);
        return audio;
    }

    void leaveJournal(const QString &id, qint64 committedBytes, std::optional<QString> station, std::optional<QUuid> device,
                      const QString &name = {}) const
    {
        const QString journal = folder() + QStringLiteral("/capture-journals/") + (name.isEmpty() ? id : name);
        ASSERT_TRUE(QDir().mkpath(journal));
        writeFile(journal + QStringLiteral("/audio.pcm"), capturedAudio(committedBytes));
        JournalFiles::writeManifest({.captureID = id,
                                     .createdAt = ReferenceDate{790'000'000},
                                     .language = QStringLiteral("en"),
                                     .originStation = std::move(station),
                                     .originDeviceID = device,
                                     .committedBytes = committedBytes},
                                    journal);
    }

    std::optional<FileStamp> stamp() const
    {
        struct stat status{};
        if (::lstat(QFile::encodeName(file()).constData(), &status) != 0)
            return std::nullopt;
        return FileStamp{status.st_ino, status.st_mtim};
    }

    // Runs the event loop until the Library file holds what `driver` holds in memory, written on
    // its writer's thread; returns whether it came to.
    bool fileHoldsLibraryOf(const PublicEngineDriver &driver) const
    {
        return runUntil([&] {
            const std::optional<LibraryArchive> stored = LibraryArchive::read(folder());
            return stored && stored->recordings == driver.recordings() && stored->receipts == driver.receipts();
        });
    }

    // A non-empty folder where library.json goes: no write can replace it, even as root.
    void blockWrites() const
    {
        QFile::remove(file());
        QDir().mkpath(file() + QStringLiteral("/occupied"));
    }

    // The sentence a driver call ends with, or nothing when it succeeds.
    static std::optional<QString> outcome(QCoro::Task<void> call)
    {
        return thrownDescription([&] { waitForTask(std::move(call)); });
    }

    QStringList eventKinds() const
    {
        QStringList kinds;
        for (const DriverEvent &event : events)
            kinds << QStringList{QStringLiteral("snapshot"), QStringLiteral("library"), QStringLiteral("pasteHistory"),
                                 QStringLiteral("saved"), QStringLiteral("failure"), QStringLiteral("resolved")}[int(event.payload.index())];
        return kinds;
    }

    // Gives `driver` a fake engine for a new capture, as start does, and returns it.
    FakeRecordingEngine &installFakeEngine(PublicEngineDriver &driver, const std::function<void(FakeRecordingEngine &)> &before = {})
    {
        FakeRecordingEngine *installed = nullptr;
        driver.setEngineFactory([&](const RecordingEngineHome &, std::shared_ptr<RecordingTranscriptionProvider>) {
            auto engine = std::make_unique<FakeRecordingEngine>();
            if (before)
                before(*engine);
            installed = engine.get();
            return engine;
        });
        driver.installEngine(RecordingEngineHome::open(folder() + QStringLiteral("/core-home"),
                                                       QStringLiteral("org.example.quorvantis.engine")),
                             nullptr, ProductPreferences());
        return *installed;
    }

    // Holds every Library write `driver` hands over from now on: a new paste of a fake engine
    // installed here is handed to the hook a hosted Library sets before the history is stored,
    // and the history's write, first in line, waits for the hold. Its receipt joins the history
    // in memory; the events the paste sends are cleared.
    std::unique_ptr<LibraryWritesHold> holdLibraryWrites(PublicEngineDriver &driver)
    {
        auto hold = std::make_unique<LibraryWritesHold>();
        RecentPaste paste;
        paste.id = QUuid::createUuid();
        paste.timestamp = scheduler.clock().currentDateTime();
        installFakeEngine(driver, [&paste](FakeRecordingEngine &engine) { engine.pastes = {paste}; });
        driver.setBeforeNewPastesStored([held = hold->gate.future()](const QList<PasteReceipt> &) { return held; });
        driver.publishEngineState();
        driver.setBeforeNewPastesStored({});
        EXPECT_EQ(driver.receipts().value(0).id, uuidText(paste.id));
        events.clear();
        return hold;
    }

    TemporaryHome home;
    FakeScheduler scheduler;
    std::vector<DriverEvent> events;
    std::optional<RecordingPasteTarget> frontTarget;   // what the paste-target snapshot gives
};

