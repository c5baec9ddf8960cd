// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriverTestFixture.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisLib/engine/RecordingAudioName.h>
#include <QuorvantisProduct/journal/JournalFiles.h>

#include <tests/QuorvantisProduct/JournalTestSupport.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ThrownError.h>

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>

namespace {

// Tests how a driver turns the journals left by interrupted captures into Library recordings. A
// typical test plants journals, audio files and stored entries on disk, builds a driver over that
// folder, waits for a recovery pass, then compares the driver's recordings with the archive read
// back from disk and checks the posted events and the files that remain. Journal hooks and a gate
// stop a pass halfway, so that a deletion, a cancellation or the release of the driver can be
// placed inside it. The rule behind the checks is that a journal with committed audio goes only
// once a Library entry holds that audio or its recording was deleted.
const QString kFirst = QStringLiteral("10000000-0000-4000-8000-000000000000");
// These ids serve as journal folder names, as the capture ids that recordings take over and as
// part of the recovered file names. Checks by list position expect the recording of kFirst ahead
// of those with higher leading digits.
const QString kSecond = QStringLiteral("20000000-0000-4000-8000-000000000000");
const QString kThird = QStringLiteral("30000000-0000-4000-8000-000000000000");
const QString kNotRecovered = QStringLiteral("Some interrupted audio could not be recovered. Its files were kept on "
                                             "this computer. You can still start a new recording.");
const QString kPendingDeletion =
    QStringLiteral("This recording is pending deletion. Reopen Library to finish deleting it.");
const QUuid kDevice = QUuid(QStringLiteral("{40000000-0000-4000-8000-000000000000}"));

// The bytes depend only on their index, so a shorter result is an exact prefix of a longer one:
// pcm(72000) equals the first 72000 bytes of pcm(96000). The adoption test relies on this to build
// an engine file that continues past what the journal committed.
QByteArray pcm(qsizetype size)
{
    QByteArray bytes(size, '\0');
    // The cast keeps the low eight bits, giving 3, 10, 17 and so on, repeating every 256 bytes.
    // Varying bytes make a wrong start offset visible, which a constant fill would hide.
    for (qsizetype index = 0; index < size; ++index)
        bytes[index] = char(index * 7 + 3);
    return bytes;
}

// lstat reports a symbolic link itself and not its target. Any failure, including a missing path,
// gives no value, so callers must check before they take two results as the same file.
std::optional<ino_t> inodeOf(const QString &path)
{
    struct stat status{};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status.st_ino;
}

// Every file below `path` with its content.
std::map<QString, QByteArray> filesBelow(const QString &path)
{
    std::map<QString, QByteArray> files;
    // Hidden and System are listed too, so a leftover dot file or a dangling link also makes two
    // snapshots differ. The map is sorted by full path, which keeps the comparison independent of
    // the order the iterator happens to use.
    QDirIterator entries(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString entry = entries.next();
        files[entry] = fileBytes(entry);
    }
    return files;
}

// Holds the thread that reaches it until the test lets it go, or for at most five seconds.
class Gate {
public:
    // May be called once per gate, since a promise hands out its future only once. The future is
    // shared because std::function needs a copyable callable, and all copies then wait for the
    // same open().
    std::function<void()> hook()
    {
        return [this, opened = m_open.get_future().share()] {
            // Counted before the wait, so the test can see that the thread has arrived while it is
            // still held.
            ++m_reached;
            // The result is ignored: after a timeout the held thread simply goes on, so a test
            // that stops before open() does not hang.
            opened.wait_for(std::chrono::seconds(5));
        };
    }
    bool waitUntilReached() { return runUntil([this] { return m_reached > 0; }); }
    // One call per gate; a second set_value on the same promise throws.
    void open() { m_open.set_value(); }
    int reached() const { return m_reached; }

private:
    std::promise<void> m_open;
    // Atomic because the hook counts on the held thread while the test reads it from its own.
    std::atomic<int> m_reached = 0;
};

// Supplies the paths, planted files and small helpers that the recovery tests share. Byte counts
// turn into durations at 24000 samples a second, one channel of 16 bits, which is 48000 bytes a
// second: 72000 committed bytes make 1.5 seconds.
class CaptureRecoveryTest : public PublicEngineDriverTest {
protected:
    QString journals() const { return folder() + QStringLiteral("/capture-journals"); }
    QString journal(const QString &name) const { return journals() + u'/' + name; }
    // Expected audio URLs are built from this form of the folder, because recordings are compared
    // by exact URL and another spelling of the same path would not match.
    QString canonicalFolder() const { return JournalFiles::canonicalStateDirectory(folder()); }
    QString canonicalAudioFolder() const { return JournalFiles::audioFolder(canonicalFolder()); }
    // The file name comes from the capture id and not from the journal's folder name; the two
    // differ in the test with two journals of one capture.
    QUrl recoveredAudio(const QString &id) const
    {
        return QUrl::fromLocalFile(canonicalAudioFolder() + QStringLiteral("/recovered-") + id + QStringLiteral(".wav"));
    }

    // The defaults give a journal with a valid origin. Passing std::nullopt leaves a part of the
    // origin out, which is how a test gets a recording without one.
    void makeJournal(const QString &id, qint64 committedBytes,
                     std::optional<QString> station = QStringLiteral("studio-2"),
                     std::optional<QUuid> device = kDevice)
    {
        leaveJournal(id, committedBytes, std::move(station), device);
    }

    // A WAV file of the engine's own audio folder, as a finished capture leaves it: by default
    // the audio of a journal left with 72000 committed bytes.
    QUrl makeOwnAudio(const QString &name, const QByteArray &audio = pcm(72000))
    {
        QDir().mkpath(canonicalAudioFolder());
        const QString path = canonicalAudioFolder() + u'/' + name;
        // The header carries the same format the expected durations assume. It takes 44 bytes,
        // which is why checks on the audio itself skip that many.
        writeFile(path, wavHeader(quint64(audio.size()), 24000, 1, 16) + audio);
        return QUrl::fromLocalFile(path);
    }

    // Waits for the whole pass and lets its exception through, so callers can wrap it to check a
    // failure. A null `resolving` asks for a plain pass over the journals on disk; otherwise it is
    // the current capture's journal, to be settled in the same pass.
    void recover(PublicEngineDriver &driver, std::shared_ptr<CaptureJournal> resolving = nullptr)
    {
        waitForTask(driver.recoverCaptures(std::move(resolving)));
    }

    // Gives null when no entry has the id. The pointer leads into the list's own storage, so it
    // holds only while that storage lives and stays unchanged.
    static const RecordingItem *entryWithID(const QList<RecordingItem> &recordings, const QString &id)
    {
        const auto found = std::find_if(recordings.cbegin(), recordings.cend(),
                                        [&id](const RecordingItem &item) { return item.id == id; });
        return found == recordings.cend() ? nullptr : &*found;
    }

    // Sets only the hook that runs before a promoted file is synced. Tests use it either to count
    // promotions or to hold the scan at a point where the audio is being promoted but the pass has
    // not ended.
    static CaptureJournal::Hooks promotionHook(std::function<void()> hook)
    {
        CaptureJournal::Hooks hooks;
        hooks.beforePromotionSync = std::move(hook);
        return hooks;
    }

    // False means the call finished normally. Any other exception passes through and fails the
    // test, so an ordinary error cannot be mistaken for a cancellation.
    static bool isCancellation(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const CancellationError &) {
            return true;
        }
        return false;
    }
};

TEST_F(CaptureRecoveryTest, NothingToRecoverReturnsAndSendsNothing)
{
    const std::vector<std::pair<const char *, std::function<void()>>> cases = {
        {"no capture-journals folder", [] {}},
        {"an empty capture-journals folder", [this] { QDir().mkpath(journals()); }},
        {"journals without committed audio", [this] {
             // A journal that exists but has no committed bytes. The pass is expected to remove it
             // without making a recording; the other journal here is a bare folder with no files
             // at all.
             makeJournal(kFirst, 0);
             ASSERT_TRUE(QDir().mkpath(journal(kSecond)));
         }},
    };
    for (const auto &[name, setUp] : cases) {
        SCOPED_TRACE(name);
        // Each case starts from an empty folder and no events, since the checks below would
        // otherwise see what the case before left.
        QDir(folder()).removeRecursively();
        events.clear();
        setUp();
        const auto driver = makeDriver();

        recover(*driver);

        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(driver->recordings().isEmpty());
        EXPECT_FALSE(stamp());
        EXPECT_FALSE(pathExists(journal(kFirst)));
    }
}

TEST_F(CaptureRecoveryTest, AJournalWithoutAnEntryBecomesAnInterruptedRecordingAtTheEnd)
{
    const RecordingItem saved = entry(QStringLiteral("A"), RecordingTranscriptionState::complete);
    store({saved});
    makeJournal(kFirst, 96000);
    // Both parts of the origin are unusable here: the station text is not valid and the device is
    // absent. The audio must still be recovered, with the origin fields left empty in the expected
    // entry.
    makeJournal(kSecond, 4800, QStringLiteral("not a station"), std::nullopt);
    const auto driver = makeDriver();

    recover(*driver);

    // The saved entry keeps its place and recovered ones follow it. The durations come from the
    // committed bytes: 96000 / 48000 = 2 and 4800 / 48000 = 0.1.
    const QList<RecordingItem> expected = {
        saved,
        RecordingItem{.id = kFirst,
                      .title = QStringLiteral("Interrupted recording"),
                      .createdAt = ReferenceDate{790'000'000},
                      .duration = 2,
                      .segments = {},
                      .audioURL = recoveredAudio(kFirst),
                      .isSaved = true,
                      .transcriptionState = RecordingTranscriptionState::interrupted,
                      .originStation = QStringLiteral("studio-2"),
                      .originDeviceID = kDevice},
        RecordingItem{.id = kSecond,
                      .title = QStringLiteral("Interrupted recording"),
                      .createdAt = ReferenceDate{790'000'000},
                      .duration = 0.1,
                      .segments = {},
                      .audioURL = recoveredAudio(kSecond),
                      .isSaved = true,
                      .transcriptionState = RecordingTranscriptionState::interrupted},
    };
    EXPECT_EQ(driver->recordings(), expected);
    EXPECT_EQ(LibraryArchive::read(folder())->recordings, expected);
    // One library event for each recovered journal, so listeners see the list grow step by step;
    // the last event must carry the complete list.
    EXPECT_EQ(eventKinds(), (QStringList{QStringLiteral("library"), QStringLiteral("library")}));
    EXPECT_EQ(std::get<DriverEvent::Library>(events.back().payload).recordings, expected);
    // Skipping the 44 header bytes leaves the audio, which has to match the journal's committed
    // bytes exactly.
    EXPECT_EQ(fileBytes(recoveredAudio(kFirst).toLocalFile()).mid(44), pcm(96000));
    EXPECT_FALSE(pathExists(journal(kFirst)));
    EXPECT_FALSE(pathExists(journal(kSecond)));
}

TEST_F(CaptureRecoveryTest, AJournalOfAnExistingEntryUpdatesItAsItsRowSays)
{
    // `stored` shapes the entry written to disk before the driver exists. `expected` is applied to
    // what the driver read from it, so changes made by loading alone are not taken for effects of
    // recovery.
    struct Row {
        const char *name;
        std::function<RecordingItem(RecordingItem)> stored;
        std::function<RecordingItem(RecordingItem)> expected;   // from the entry as read
    };
    // A function and not a value, because the folder is wiped before each row and the file has to
    // be written again after that.
    const auto ownAudio = [this] { return makeOwnAudio(QStringLiteral("capture.wav")); };
    const std::vector<Row> rows = {
        {"the same audio, no origin",
         [&](RecordingItem item) {
             item.audioURL = ownAudio();
             return item;
         },
         [](RecordingItem item) {
             // The entry already has the journal's audio, so its URL and duration stay and only
             // the missing origin is filled in.
             item.originStation = QStringLiteral("studio-2");
             item.originDeviceID = kDevice;
             return item;
         }},
        {"the same audio and an origin of its own",
         [&](RecordingItem item) {
             item.audioURL = ownAudio();
             item.originStation = QStringLiteral("desk");
             item.originDeviceID = QUuid::createUuid();
             return item;
         },
         [](RecordingItem item) { return item; }},
        {"pending, without audio",
         [](RecordingItem item) {
             item.transcriptionState = RecordingTranscriptionState::pending;
             item.isSaved = true;
             return item;
         },
         [this](RecordingItem item) {
             item.audioURL = recoveredAudio(kFirst);
             // 72000 / 48000 = 1.5. An entry that is not complete takes its duration from the
             // recovered audio together with the URL.
             item.duration = 1.5;
             item.originStation = QStringLiteral("studio-2");
             item.originDeviceID = kDevice;
             return item;
         }},
        {"failed, with other audio",
         [](RecordingItem item) {
             item.transcriptionState = RecordingTranscriptionState::failed;
             item.audioURL = QUrl::fromLocalFile(QStringLiteral("/elsewhere/capture.wav"));
             item.originStation = QStringLiteral("desk");
             return item;
         },
         [this](RecordingItem item) {
             item.audioURL = recoveredAudio(kFirst);
             item.duration = 1.5;
             // Station and device are filled in separately: "desk" stays, while the missing device
             // comes from the journal.
             item.originDeviceID = kDevice;
             return item;
         }},
        {"complete, with other audio",
         [](RecordingItem item) {
             item.audioURL = QUrl::fromLocalFile(QStringLiteral("/elsewhere/capture.wav"));
             return item;
         },
         [this](RecordingItem item) {
             // A complete entry also moves to the recovered audio, but keeps its duration, unlike
             // the pending and failed rows.
             item.audioURL = recoveredAudio(kFirst);
             item.originStation = QStringLiteral("studio-2");
             item.originDeviceID = kDevice;
             return item;
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(folder()).removeRecursively();
        store({row.stored(entry(kFirst, RecordingTranscriptionState::complete)),
               entry(QStringLiteral("B"), RecordingTranscriptionState::complete)});
        makeJournal(kFirst, 72000);
        const auto driver = makeDriver();
        const QList<RecordingItem> before = driver->recordings();

        recover(*driver);

        // The second entry checks that the update stays with the matching id and keeps the order
        // of the list.
        EXPECT_EQ(driver->recordings(), (QList<RecordingItem>{row.expected(before[0]), before[1]}));
        EXPECT_EQ(LibraryArchive::read(folder())->recordings, driver->recordings());
        EXPECT_FALSE(pathExists(journal(kFirst)));
    }
}

TEST_F(CaptureRecoveryTest, AStopCutShortLeavesTheEnginesFileAsTheOnlyCopyOfTheAudio)
{
    // The engine names its file for its recorder's start, a moment after the journal's createdAt.
    const QDateTime created = ReferenceDate{790'000'000}.toDateTime();
    // Builds a name the engine could have given its file, from a recorder start the given number
    // of milliseconds after the journal was created. 300 falls close enough to count as the same
    // capture; 60'000, a full minute, does not.
    const auto engineFile = [&created](qint64 msecsAfterCreation) {
        return recordingAudioName(created.addMSecs(msecsAfterCreation));
    };
    struct Row {
        const char *name;
        std::function<void()> plant;
        std::optional<QString> adopted;   // absent: the journal's audio is promoted instead
    };
    // An engine file is adopted only if its name fits the capture's start, its audio begins with
    // everything the journal committed, no other entry references it and it is the only candidate.
    // Each row after the first two breaks one of these conditions, and the journal's own 72000
    // bytes are promoted instead.
    const std::vector<Row> rows = {
        {"the engine's file of the capture", [&] { makeOwnAudio(engineFile(300), pcm(96000)); }, engineFile(300)},
        {"the engine's file holding exactly what was committed", [&] { makeOwnAudio(engineFile(300)); },
         engineFile(300)},
        {"a file of other audio", [&] { makeOwnAudio(engineFile(300), QByteArray(96000, 'o')); }, std::nullopt},
        {"a file shorter than what was committed", [&] { makeOwnAudio(engineFile(300), pcm(48000)); }, std::nullopt},
        {"a file of a recorder started long after", [&] { makeOwnAudio(engineFile(60'000), pcm(96000)); },
         std::nullopt},
        {"a file another entry references",
         [&] {
             RecordingItem other = entry(QStringLiteral("B"), RecordingTranscriptionState::complete);
             other.audioURL = makeOwnAudio(engineFile(300), pcm(96000));
             store({other});
         },
         std::nullopt},
        {"two files that could be the capture's",
         [&] {
             makeOwnAudio(engineFile(300), pcm(96000));
             makeOwnAudio(engineFile(400), pcm(96000));
         },
         std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(folder()).removeRecursively();
        row.plant();
        makeJournal(kFirst, 72000);
        // Taken after planting and before the pass, so any file that the pass adds, changes or
        // removes shows up against it.
        const std::map<QString, QByteArray> engineFiles = filesBelow(canonicalAudioFolder());
        const auto driver = makeDriver();

        recover(*driver);

        const RecordingItem *recovered = entryWithID(driver->recordings(), kFirst);
        ASSERT_TRUE(recovered);
        EXPECT_EQ(LibraryArchive::read(folder())->recordings, driver->recordings());
        EXPECT_FALSE(pathExists(journal(kFirst)));
        // Every file the engine left is still there as it was.
        std::map<QString, QByteArray> audioFiles = filesBelow(canonicalAudioFolder());
        if (row.adopted) {
            EXPECT_EQ(recovered->audioURL, QUrl::fromLocalFile(canonicalAudioFolder() + u'/' + *row.adopted));
            // An adopted file's length decides, not the committed bytes: the first row gives 96000
            // / 48000 = 2 seconds, so audio written after the last commit is kept, and the second
            // gives 1.5.
            EXPECT_EQ(recovered->duration, double(fileBytes(recovered->audioURL->toLocalFile()).size() - 44) / 48000);
        } else {
            EXPECT_EQ(recovered->audioURL, recoveredAudio(kFirst));
            EXPECT_EQ(recovered->duration, 1.5);
            // erase returns 1 only if the promoted file was there. Taking it out leaves just the
            // engine's files for the comparison below; in the adopted case nothing is taken out,
            // so a needless promotion would fail there.
            EXPECT_EQ(audioFiles.erase(recoveredAudio(kFirst).toLocalFile()), 1u);
        }
        EXPECT_EQ(audioFiles, engineFiles);
    }
}

TEST_F(CaptureRecoveryTest, ASecondJournalOfTheSameCaptureIDIsKeptAndReported)
{
    // The last argument names the journal folder, so two folders claim the same capture id kThird.
    leaveJournal(kThird, 48000, QStringLiteral("studio-2"), kDevice, kFirst);
    leaveJournal(kThird, 96000, QStringLiteral("studio-2"), kDevice, kSecond);
    // Replaces the second journal's audio with different bytes of the same length, so it cannot
    // pass for another copy of the first one's recording.
    writeFile(journal(kSecond) + QStringLiteral("/audio.pcm"), QByteArray(96000, 's'));
    const std::map<QString, QByteArray> second = filesBelow(journal(kSecond));
    const auto driver = makeDriver();

    // In the first pass both journals compete for the id. In the second only kSecond's is left,
    // facing an entry that already exists; it must neither overwrite that entry nor be dropped,
    // and is reported once more.
    for (const int pass : {1, 2}) {
        SCOPED_TRACE(pass);
        events.clear();
        recover(*driver);

        ASSERT_EQ(driver->recordings().size(), 1);
        EXPECT_EQ(driver->recordings()[0].id, kThird);
        EXPECT_EQ(driver->recordings()[0].duration, 1);
        EXPECT_EQ(driver->recordings()[0].audioURL, recoveredAudio(kThird));
        EXPECT_EQ(fileBytes(recoveredAudio(kThird).toLocalFile()).mid(44), pcm(48000));
        EXPECT_EQ(LibraryArchive::read(folder())->recordings, driver->recordings());
        EXPECT_FALSE(pathExists(journal(kFirst)));
        EXPECT_EQ(filesBelow(journal(kSecond)), second);
        // The report is posted by the scan and may arrive after the pass has ended.
        const auto failures = [this] {
            QStringList texts;
            for (const DriverEvent &event : events) {
                if (const auto *failure = std::get_if<DriverEvent::Failure>(&event.payload))
                    texts << failure->message;
            }
            return texts;
        };
        // Runs until the report has arrived; the exact comparison after it then also catches a
        // second report that is already there.
        EXPECT_TRUE(runUntil([&] { return !failures().isEmpty(); }));
        EXPECT_EQ(failures(), QStringList{kNotRecovered});
    }
}

TEST_F(CaptureRecoveryTest, ACallWhileAPassRunsSharesItsScanAndItsOutcome)
{
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "the Library is written" : "library.json cannot be written");
        QDir(folder()).removeRecursively();
        makeJournal(kFirst, 4800);
        const auto driver = makeDriver();
        if (!writable)
            blockWrites();
        std::atomic<int> promotions = 0;
        // Has to be set before the pass starts, or its promotion could go uncounted.
        driver->setJournalHooks(promotionHook([&promotions] { ++promotions; }));

        const SharedTask<void> first(driver->recoverCaptures(nullptr));
        // Started before the first call is waited for, so both overlap. A scan of its own would
        // raise the promotion count to 2.
        const SharedTask<void> second(driver->recoverCaptures(nullptr));
        const std::optional<QString> firstFailure = thrownDescription([&] { waitFor(first.future()); });
        const std::optional<QString> secondFailure = thrownDescription([&] { waitFor(second.future()); });

        EXPECT_EQ(promotions, 1);
        EXPECT_EQ(firstFailure.has_value(), !writable);
        // Both are empty on success or hold the same text on failure, so the second caller is not
        // told of success when the shared write failed.
        EXPECT_EQ(firstFailure, secondFailure);
        // When the Library cannot be written the journal stays, since no durable entry holds its
        // audio yet.
        EXPECT_EQ(pathExists(journal(kFirst)), !writable);
        EXPECT_TRUE(driver->isReadyForApplicationTermination());
    }
}

TEST_F(CaptureRecoveryTest, AnUnreadableJournalIsReportedOnceAndKeptWhileTheOthersAreRecovered)
{
    makeJournal(kFirst, 4800);
    ASSERT_TRUE(QDir().mkpath(journal(kSecond)));
    // Audio without a manifest is one kind of unreadable journal; the broken manifest of kThird is
    // the other. Together they must still give a single report.
    writeFile(journal(kSecond) + QStringLiteral("/audio.pcm"), pcm(4800));
    makeJournal(kThird, 4800);
    writeFile(journal(kThird) + QStringLiteral("/manifest.json"), "{ not json");
    const std::map<QString, QByteArray> unreadable = filesBelow(journal(kSecond));
    // Its id sorts after both unreadable journals, so its recovery shows that they do not end the
    // scan.
    makeJournal(QStringLiteral("50000000-0000-4000-8000-000000000000"), 9600);
    const auto driver = makeDriver();

    recover(*driver);

    ASSERT_EQ(driver->recordings().size(), 2);
    EXPECT_EQ(driver->recordings()[0].id, kFirst);
    EXPECT_EQ(driver->recordings()[1].id, QStringLiteral("50000000-0000-4000-8000-000000000000"));
    QStringList failures;
    for (const DriverEvent &event : events) {
        if (const auto *failure = std::get_if<DriverEvent::Failure>(&event.payload))
            failures << failure->message;
    }
    EXPECT_EQ(failures, QStringList{kNotRecovered});
    EXPECT_EQ(filesBelow(journal(kSecond)), unreadable);
    EXPECT_TRUE(pathExists(journal(kThird)));
    EXPECT_FALSE(pathExists(journal(kFirst)));
}

TEST_F(CaptureRecoveryTest, AFailedRetentionKeepsTheJournalAndTheNextPassUpdatesTheSameEntry)
{
    makeJournal(kFirst, 4800);
    const auto driver = makeDriver();
    driver->setBeforeRetentionBarrier([]() -> QCoro::Task<void> {
        throw ProductError(QStringLiteral("The disk went away."));
        // Never reached, but it makes the lambda a coroutine. Without it the exception would be
        // thrown by the call itself and not when the task is awaited.
        co_return;
    });

    EXPECT_EQ(thrownDescription([&] { recover(*driver); }), QStringLiteral("The disk went away."));
    // The entry was already written when retention failed, so the Library and the journal both
    // hold the recording. The next pass has to recognise that and not add a second entry.
    ASSERT_EQ(LibraryArchive::read(folder())->recordings.size(), 1);
    EXPECT_EQ(LibraryArchive::read(folder())->recordings[0].audioURL, recoveredAudio(kFirst));
    EXPECT_TRUE(pathExists(journal(kFirst)));
    const std::optional<ino_t> promoted = inodeOf(recoveredAudio(kFirst).toLocalFile());
    ASSERT_TRUE(promoted);

    std::atomic<int> promotions = 0;
    driver->setJournalHooks(promotionHook([&promotions] { ++promotions; }));
    driver->setBeforeRetentionBarrier({});
    const QList<RecordingItem> afterFirstPass = driver->recordings();
    recover(*driver);

    // No new promotion and an unchanged inode together show that the next pass uses the file
    // already promoted and does not write it again.
    EXPECT_EQ(promotions, 0);
    EXPECT_EQ(inodeOf(recoveredAudio(kFirst).toLocalFile()), promoted);
    EXPECT_EQ(driver->recordings(), afterFirstPass);
    EXPECT_FALSE(pathExists(journal(kFirst)));
}

TEST_F(CaptureRecoveryTest, ARecordingDeletedDuringTheScanIsNotAddedBackAndLosesItsPromotedAudio)
{
    store({entry(kFirst, RecordingTranscriptionState::failed), entry(QStringLiteral("B"), RecordingTranscriptionState::complete)});
    makeJournal(kFirst, 4800);
    const auto driver = makeDriver();
    Gate gate;
    driver->setJournalHooks(promotionHook(gate.hook()));

    const SharedTask<void> pass(driver->recoverCaptures(nullptr));
    ASSERT_TRUE(gate.waitUntilReached());
    // The deletion finishes completely while the scan is held, so the pass carries on with a
    // journal whose recording no longer exists. Opening the gate earlier would let the two race.
    waitForTask(driver->removeLocalRecording(kFirst, std::nullopt));
    gate.open();
    waitFor(pass.future());

    ASSERT_EQ(driver->recordings().size(), 1);
    EXPECT_EQ(driver->recordings()[0].id, QStringLiteral("B"));
    EXPECT_EQ(LibraryArchive::read(folder())->recordings, driver->recordings());
    // The promotion ends after the deletion, so the pass itself has to remove the file it made;
    // otherwise audio of a deleted recording would stay on disk.
    EXPECT_FALSE(pathExists(recoveredAudio(kFirst).toLocalFile()));
    EXPECT_FALSE(pathExists(journal(kFirst)));
    // A deleted id takes no late text.
    driver->applyEnhancement(kFirst, QStringLiteral("Late text."));
    EXPECT_FALSE(driver->pendingEnhancements().contains(kFirst));
}

TEST_F(CaptureRecoveryTest, CancellingDuringTheScanChangesNothingAndTheNextPassFindsTheJournal)
{
    store({entry(QStringLiteral("A"), RecordingTranscriptionState::complete)});
    makeJournal(kFirst, 4800);
    const auto driver = makeDriver();
    const std::optional<FileStamp> stored = stamp();
    Gate gate;
    driver->setJournalHooks(promotionHook(gate.hook()));

    const SharedTask<void> pass(driver->recoverCaptures(nullptr));
    ASSERT_TRUE(gate.waitUntilReached());
    // Cancelled while the scan is held at the gate, so the pass learns of it only after the
    // promotion hook returns and before anything reaches the Library.
    driver->cancelBackgroundWork();
    gate.open();

    EXPECT_TRUE(isCancellation([&] { waitFor(pass.future()); }));
    EXPECT_EQ(driver->recordings().size(), 1);
    EXPECT_EQ(stamp(), stored);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(pathExists(journal(kFirst)));
    // The cancellation outlasts the pass it stopped: a new pass is refused too, until
    // updatePreferences lets background work run again.
    EXPECT_TRUE(isCancellation([&] { recover(*driver); }));

    driver->updatePreferences(ProductPreferences());
    recover(*driver);
    ASSERT_EQ(driver->recordings().size(), 2);
    EXPECT_EQ(driver->recordings()[1].id, kFirst);
    EXPECT_FALSE(pathExists(journal(kFirst)));
}

TEST_F(CaptureRecoveryTest, ThePassKeepsADriverReleasedMeanwhileAliveUntilItEnds)
{
    makeJournal(kFirst, 4800);
    auto driver = makeDriver();
    Gate gate;
    driver->setJournalHooks(promotionHook(gate.hook()));

    const SharedTask<void> pass(driver->recoverCaptures(nullptr));
    ASSERT_TRUE(gate.waitUntilReached());
    // A weak pointer observes the driver without keeping it alive. After the reset only the
    // running pass can still hold it.
    const std::weak_ptr<PublicEngineDriver> released = driver;
    driver.reset();
    EXPECT_FALSE(released.expired());
    gate.open();

    waitFor(pass.future());
    ASSERT_TRUE(LibraryArchive::read(folder()));
    EXPECT_EQ(LibraryArchive::read(folder())->recordings.size(), 1);
    EXPECT_FALSE(pathExists(journal(kFirst)));
    // `pass` is still in scope here, so this also shows that a finished task no longer holds the
    // driver.
    EXPECT_TRUE(released.expired());
}

// Adds a live journal, made through CaptureJournal's own calls, for passes that are handed the
// current capture's journal to resolve. The counters start at zero in each test because the
// framework builds a new fixture object for every one.
class ResolvingJournalTest : public CaptureRecoveryTest {
protected:
    // The current capture's journal, bound to `id`, holding `bytes` of audio and interrupted.
    std::shared_ptr<CaptureJournal> interruptedJournal(const QString &id, qsizetype bytes)
    {
        const std::shared_ptr<CaptureJournal> journal = waitForTask(CaptureJournal::prepare({
            .libraryFolder = folder(),
            .originStation = QStringLiteral("studio-2"),
            .originDeviceID = kDevice,
            .limits = {},
            .hooks = discardHook(),
            .onInterruptionSettled = [this] { ++interruptions; },
            .onFailure = {},
            .scheduler = &scheduler,
        }));
        // The order matters: binding gives the journal its capture id and date before audio is
        // added, and interrupting comes last.
        journal->bind({.captureID = id, .language = QStringLiteral("en")}, ReferenceDate{790'000'000});
        journal->append(pcm(bytes));
        journal->interrupt();
        // Waits for the interruption to settle before the journal is handed on. The counter is not
        // reset, so this wait works for one journal per test.
        EXPECT_TRUE(runUntil([this] { return interruptions > 0; }));
        return journal;
    }

    CaptureJournal::Hooks discardHook()
    {
        CaptureJournal::Hooks hooks;
        // Set only on journals prepared by this fixture, so removing a journal planted with
        // makeJournal does not add to the count.
        hooks.beforeDiscardCleanup = [this] { ++discards; };
        return hooks;
    }

    std::atomic<int> discards = 0;
    std::atomic<int> interruptions = 0;
};

TEST_F(ResolvingJournalTest, TheResolvedJournalIsDiscardedOnceItsEntryIsDurable)
{
    const auto driver = makeDriver();
    const std::shared_ptr<CaptureJournal> current = interruptedJournal(kFirst, 9600);
    makeJournal(kSecond, 4800);

    // One pass handles both the journal handed to it and the one found on disk.
    recover(*driver, current);

    ASSERT_EQ(driver->recordings().size(), 2);
    const RecordingItem *resolved = entryWithID(driver->recordings(), kFirst);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->duration, 0.2);
    // Exactly one discard, though the journal is handed over and its folder may also be met on
    // disk. 9600 bytes give the 0.2 seconds above.
    EXPECT_EQ(discards, 1);
    EXPECT_FALSE(pathExists(current->directory()));
    EXPECT_FALSE(pathExists(journal(kSecond)));
}

TEST_F(ResolvingJournalTest, AJournalOfARecordingPendingDeletionIsRefusedAndNothingChanges)
{
    const auto driver = makeDriver();
    const std::shared_ptr<CaptureJournal> current = interruptedJournal(kFirst, 9600);
    // No entry with this id was stored; the removal alone is enough to mark the id as deleted.
    waitForTask(driver->removeLocalRecording(kFirst, std::nullopt));
    // Cleared after the removal and before the pass, so the checks below see only what the refused
    // pass does.
    events.clear();
    const std::optional<FileStamp> stored = stamp();

    EXPECT_EQ(thrownDescription([&] { recover(*driver, current); }), kPendingDeletion);
    EXPECT_TRUE(driver->recordings().isEmpty());
    EXPECT_EQ(stamp(), stored);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(discards, 0);
    // Unlike a journal whose recording is deleted during a scan, one handed in for an id already
    // deleted is refused with an error and keeps its audio.
    EXPECT_TRUE(pathExists(current->directory() + QStringLiteral("/audio.pcm")));
}

TEST_F(CaptureRecoveryTest, RemovingARecordingDeletesOnlyAudioOfTheAudioFolder)
{
    QDir().mkpath(home.filePath(QStringLiteral("elsewhere")));
    const QString outside = home.filePath(QStringLiteral("elsewhere/capture.wav"));
    struct Row {
        const char *name;
        std::function<std::optional<QUrl>()> audio;
        bool deleted;
    };
    const std::vector<Row> rows = {
        {"audio in the audio folder", [this] { return std::optional(makeOwnAudio(QStringLiteral("a.wav"))); }, true},
        {"audio outside",
         [&] {
             writeFile(outside, "outside");
             return std::optional(QUrl::fromLocalFile(outside));
         },
         false},
        {"a link in the audio folder to audio outside",
         [&] {
             writeFile(outside, "outside");
             // The link's path lies inside the audio folder but leads out of it. Judging by the
             // path alone would accept it; the row expects both the link and its target to stay.
             QDir().mkpath(canonicalAudioFolder());
             ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(canonicalAudioFolder() + "/link.wav").constData());
             return std::optional(QUrl::fromLocalFile(canonicalAudioFolder() + "/link.wav"));
         },
         false},
        {"audio already gone",
         [this] { return std::optional(QUrl::fromLocalFile(canonicalAudioFolder() + QStringLiteral("/gone.wav"))); }, false},
        {"no audio", [] { return std::optional<QUrl>(); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(folder()).removeRecursively();
        // Clears the outside file between rows, so the content check at the end runs only for rows
        // that wrote it.
        QFile::remove(outside);
        events.clear();
        const std::optional<QUrl> audio = row.audio();
        RecordingItem removed = entry(kFirst, RecordingTranscriptionState::complete);
        removed.audioURL = audio;
        const RecordingItem kept = entry(QStringLiteral("B"), RecordingTranscriptionState::complete);
        store({removed, kept});
        const auto driver = makeDriver();
        // Noted before the removal because one row names a file that was never there; it must
        // count as absent afterwards, not as kept.
        const bool existed = audio && pathExists(audio->toLocalFile());

        waitForTask(driver->removeLocalRecording(kFirst, audio));

        EXPECT_EQ(driver->recordings(), QList<RecordingItem>{kept});
        // The entry goes in every row, even where its audio is left alone or missing.
        EXPECT_EQ(LibraryArchive::read(folder())->recordings, QList<RecordingItem>{kept});
        EXPECT_EQ(eventKinds(), QStringList{QStringLiteral("library")});
        if (audio) {
            EXPECT_EQ(pathExists(audio->toLocalFile()), existed && !row.deleted);
        }
        if (QFile::exists(outside)) {
            EXPECT_EQ(fileBytes(outside), "outside");
        }
    }
}

TEST_F(CaptureRecoveryTest, ARemovalThatCannotBeWrittenKeepsTheLibraryInMemory)
{
    for (const bool withAudio : {true, false}) {
        SCOPED_TRACE(withAudio ? "the audio was deleted" : "no audio");
        QDir(folder()).removeRecursively();
        events.clear();
        RecordingItem removed = entry(kFirst, RecordingTranscriptionState::complete);
        if (withAudio)
            removed.audioURL = makeOwnAudio(QStringLiteral("a.wav"));
        store({removed});
        const auto driver = makeDriver();
        // Blocked only now, because storing the entry has to succeed first.
        blockWrites();

        const std::optional<QString> failure = thrownDescription([&] { waitForTask(driver->removeLocalRecording(kFirst, removed.audioURL)); });

        ASSERT_TRUE(failure);
        // The special text must appear exactly when audio was deleted: the comparison gives true
        // for the row with audio and false for the other, which fails with some other message.
        EXPECT_EQ(*failure == QStringLiteral("Audio was deleted, but the library entry could not be removed. Retry "
                                             "Delete recording to finish."),
                  withAudio);
        // The entry stays in memory and no event is sent, so the driver still matches the file on
        // disk and the deletion can be tried again.
        EXPECT_EQ(driver->recordings(), QList<RecordingItem>{removed});
        EXPECT_TRUE(events.empty());
    }
}

}
