// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/journal/CaptureJournal.h>
#include <QuorvantisProduct/journal/JournalFiles.h>

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/engine/BlockingOperation.h>

#include <tests/QuorvantisProduct/JournalTestSupport.h>

#include <tests/support/FileModes.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QJsonDocument>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>

using namespace std::chrono_literals;

namespace {

// Takes capture journals through preparation, binding, appending, sealing, interruption and
// discard, on real files in a temporary home. The fixture's requests count failures and settled
// interruptions in its own members and put the timers on a fake scheduler, so time passes only
// when a test moves it. A journal works through a queue: tests append, let the queue drain with
// settle() and then look at the disk. Where timing matters, hooks with semaphores hold a
// preparation, a write or an interruption at a known point.
const QString kJournalCaptureID = QStringLiteral("0C1B9F4E-51D7-4C69-9F06-8D2B0C0E5A11");

RecordingProviderSessionConfiguration journalConfiguration(const QString &captureID = kJournalCaptureID)
{
    return {.captureID = captureID, .language = QStringLiteral("en")};
}

// The tests look at sizes, not at content, so one filler byte will do. An odd size is not a whole
// number of 16-bit samples, and a journal fails on it.
QByteArray journalChunk(qsizetype size)
{
    return QByteArray(size, '\x5A');
}

// Gives -1 when the path cannot be examined, which keeps a missing file apart from an empty one
// with 0 bytes. lstat() looks at a link itself, not at its target.
qint64 fileSize(const QString &path)
{
    struct stat status{};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_size : -1;
}

// On Linux st_blocks counts units of 512 bytes whatever the block size of the file system. It
// shows space set aside for a file whose size is still 0.
qint64 allocatedBytes(const QString &path)
{
    struct stat status{};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? qint64(status.st_blocks) * 512 : -1;
}

class CaptureJournalTest : public ::testing::Test {
protected:
    QString library() const { return home.filePath(QStringLiteral("Library")); }
    QString journals() const { return library() + QStringLiteral("/capture-journals"); }

    // By default the real file system type is looked up; a test passes its own lookup to imitate
    // another one. Each request gets a new random device ID, so two journals of one test differ in
    // it.
    CaptureJournal::PrepareRequest request(CaptureJournal::Limits limits = {}, CaptureJournal::Hooks hooks = {},
                                           FileSystemTypeLookup fileSystemType = ::fileSystemType)
    {
        return {
            .libraryFolder = library(),
            .originStation = QStringLiteral("studio.lan"),
            .originDeviceID = QUuid::createUuid(),
            .limits = limits,
            .hooks = std::move(hooks),
            .onInterruptionSettled = [this] { ++settled; },
            .onFailure = [this] { ++failures; },
            .scheduler = &scheduler,
            .fileSystemType = std::move(fileSystemType),
        };
    }

    // Blocks until the preparation has ended. Its error comes out of this call, which the test of
    // the network file system relies on.
    std::shared_ptr<CaptureJournal> prepare(CaptureJournal::Limits limits = {}, CaptureJournal::Hooks hooks = {},
                                            FileSystemTypeLookup fileSystemType = ::fileSystemType)
    {
        CaptureJournal::PrepareRequest made = request(limits, std::move(hooks), std::move(fileSystemType));
        return waitFor(SharedTask<std::shared_ptr<CaptureJournal>>(CaptureJournal::prepare(std::move(made))).future());
    }

    // Waits until everything enqueued so far has run; gives the manifest in memory.
    static std::optional<CaptureJournal::Manifest> settle(CaptureJournal &journal)
    {
        // Despite its name the call does not interrupt the journal: tests go on appending after
        // it. It gives the manifest only once bind() has set one.
        return waitFor(journal.interruptedManifest());
    }

    static QJsonObject manifestOnDisk(const CaptureJournal &journal)
    {
        return QJsonDocument::fromJson(fileBytes(journal.directory() + QStringLiteral("/manifest.json"))).object();
    }

    static QString audio(const CaptureJournal &journal) { return journal.directory() + QStringLiteral("/audio.pcm"); }

    TemporaryHome home;
    // Requests hold a plain pointer to the scheduler, and their callbacks capture the fixture, so
    // a journal must not outlive its test.
    FakeScheduler scheduler;
    std::atomic<int> failures{0};
    std::atomic<int> settled{0};
};

TEST_F(CaptureJournalTest, PreparedJournalIsALockedEmptyAudioFileInPrivateFolders)
{
    // With this umask, folders and files made with the usual modes would come out as 0755 and
    // 0644. The 0700 and 0600 below therefore have to be asked for.
    const ScopedUmask umask(022);
    const auto journal = prepare();

    EXPECT_EQ(QFileInfo(journal->directory()).path(), journals());
    const QString name = QFileInfo(journal->directory()).fileName();
    EXPECT_TRUE(parseUuid(name));
    EXPECT_EQ(name, name.toUpper());
    EXPECT_EQ(fileMode(library()), 0700);
    EXPECT_EQ(fileMode(journals()), 0700);
    EXPECT_EQ(fileMode(journal->directory()), 0700);
    EXPECT_EQ(fileMode(audio(*journal)), 0600);
    EXPECT_EQ(fileSize(audio(*journal)), 0);
    // Disk space for the first second of audio is set aside: a full disk fails the preparation.
    EXPECT_GE(allocatedBytes(audio(*journal)), CaptureJournal::Limits().checkpointBytes);
    EXPECT_FALSE(journal->hasWrittenAudio());
    // The manifest comes with bind(); until then the journal folder holds audio alone.
    EXPECT_FALSE(pathExists(journal->directory() + QStringLiteral("/manifest.json")));
    // Hidden entries are listed too, so anything the preparation left beside the journal would
    // show.
    EXPECT_EQ(QDir(journals()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{name});

    // The lock is held from the preparation on, before any capture is bound. interrupt() only
    // enqueues its work, so the lock is free for certain once settle() has returned.
    EXPECT_FALSE(canLock(audio(*journal)));
    journal->interrupt();
    settle(*journal);
    EXPECT_TRUE(canLock(audio(*journal)));
}

TEST_F(CaptureJournalTest, ALibraryFolderOnANetworkFileSystemIsRefused)
{
    // The replaced lookup answers NFS for every path, so the test needs no network mount.
    expectStorageError([&] { prepare({}, {}, [](const QString &) { return kNfsFileSystem; }); });
    // isEmpty() is also true for a folder that does not exist, so this holds whether or not the
    // refusal came before capture-journals was made.
    EXPECT_TRUE(QDir(journals()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// Preparations held at their first file call, as by a Library folder that stopped answering, and
// more of them than the process-wide blocking pool has threads (four): work on that pool still
// runs, and each preparation makes its journal once the folder answers.
TEST_F(CaptureJournalTest, PreparationsHeldByTheirFolderHoldNoThreadOfTheSharedPool)
{
    constexpr int kHeld = 8;
    struct Folder {
        QSemaphore reached;
        QSemaphore answering;
    };
    // Shared with every copy of the hook, so the semaphores live as long as a preparation can
    // still touch them.
    const auto folder = std::make_shared<Folder>();
    CaptureJournal::Hooks hooks;
    hooks.beforePrepare = [folder] {
        folder->reached.release();
        // The wait is bounded, so that a test which stops early does not leave the preparations
        // held for good.
        folder->answering.tryAcquire(1, 10'000);
    };
    std::vector<SharedTask<std::shared_ptr<CaptureJournal>>> preparing;
    // All eight are started before any is waited for. Each releases one permit of reached when it
    // gets to the hook, so taking eight at once shows that all are held together.
    for (int index = 0; index < kHeld; ++index)
        preparing.emplace_back(CaptureJournal::prepare(request({}, hooks)));
    // Each preparation reaches its folder at once, none waiting for a thread another one holds.
    EXPECT_TRUE(folder->reached.tryAcquire(kHeld, 5'000));
    // An empty operation has to finish within 2 s while the eight are held. If they sat on the
    // pool's four threads, it would wait behind them.
    EXPECT_NO_THROW(waitFor(BlockingOperation::run([] {}), 2s));

    folder->answering.release(kHeld);
    for (const SharedTask<std::shared_ptr<CaptureJournal>> &prepared : preparing) {
        const std::shared_ptr<CaptureJournal> journal = waitFor(prepared.future());
        EXPECT_FALSE(canLock(audio(*journal)));
        waitFor(journal->discard());
    }
}

TEST_F(CaptureJournalTest, CheckpointsCommitWhatWasWrittenAndNothingMore)
{
    const auto journal = prepare();
    journal->bind(journalConfiguration(), ReferenceDate{786000000.5});
    // Ten chunks of 4800 bytes make 48000, enough for a checkpoint by size: the commit comes
    // although the fake clock has not moved.
    for (int index = 0; index < 10; ++index)
        journal->append(journalChunk(4800));
    settle(*journal);

    const QJsonObject manifest = manifestOnDisk(*journal);
    EXPECT_EQ(manifest.value(QStringLiteral("version")).toInteger(), 1);
    EXPECT_EQ(manifest.value(QStringLiteral("captureID")).toString(), kJournalCaptureID);
    EXPECT_EQ(manifest.value(QStringLiteral("committedBytes")).toInteger(), 48000);
    EXPECT_EQ(manifest.value(QStringLiteral("discarded")), QJsonValue(false));
    EXPECT_EQ(manifest.value(QStringLiteral("originStation")).toString(), QStringLiteral("studio.lan"));

    // A timer fire with nothing new leaves the file alone.
    struct stat before{};
    ::stat(QFile::encodeName(journal->directory() + QStringLiteral("/manifest.json")).constData(), &before);
    scheduler.advance(1s);
    settle(*journal);
    struct stat after{};
    ::stat(QFile::encodeName(journal->directory() + QStringLiteral("/manifest.json")).constData(), &after);
    // A manifest replaced by a new file would have another inode, and one rewritten in place a
    // later time. Both staying the same shows that nothing was written.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // Less than a checkpoint's worth waits for the timer.
    journal->append(journalChunk(100));
    settle(*journal);
    EXPECT_EQ(manifestOnDisk(*journal).value(QStringLiteral("committedBytes")).toInteger(), 48000);
    // One second on the fake clock fires the checkpoint timer, and the 100 waiting bytes take the
    // commit from 48000 to 48100.
    scheduler.advance(1s);
    settle(*journal);
    EXPECT_EQ(manifestOnDisk(*journal).value(QStringLiteral("committedBytes")).toInteger(), 48100);
}

TEST_F(CaptureJournalTest, OddChunksFailTheJournalOnceAndLaterChunksAreDropped)
{
    const auto journal = prepare();
    journal->bind(journalConfiguration(), ReferenceDate{0});
    // An empty chunk is no failure; the single failure counted below comes from the first chunk of
    // 3 bytes.
    journal->append(QByteArray());
    journal->append(journalChunk(4800));
    settle(*journal);
    // Three bytes are a sample and a half. The first such chunk fails the journal; the second and
    // the valid 4800 bytes after it are dropped without another callback, so the file stays at
    // 4800 bytes.
    journal->append(journalChunk(3));
    journal->append(journalChunk(3));
    journal->append(journalChunk(4800));
    settle(*journal);

    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(journal->isUnresolved());
    EXPECT_TRUE(journal->hasWrittenAudio());
    EXPECT_EQ(fileSize(audio(*journal)), 4800);
    // Sealing a failed journal throws its failure and commits nothing.
    expectStorageError([&] { waitFor(journal->seal()); });
    // The 4800 bytes on disk were too few for a checkpoint by size and no timer fired, so the
    // manifest still has the 0 it got from bind().
    EXPECT_EQ(manifestOnDisk(*journal).value(QStringLiteral("committedBytes")).toInteger(), 0);
}

TEST_F(CaptureJournalTest, AQueueThatFallsBehindFailsTheJournalInsteadOfGrowing)
{
    struct Case {
        qsizetype chunkBytes;
        bool accepted;
    };
    for (const Case testCase : {Case{10000, true}, Case{10002, false}}) {
        failures = 0;
        auto gate = std::make_shared<std::binary_semaphore>(0);
        CaptureJournal::Hooks hooks;
        // Holds the first write only: exchange() answers false once and true from then on. The
        // flag sits behind a shared pointer because the hook is copied and all copies have to see
        // the same one. The timeout keeps a failed test from hanging.
        hooks.beforeWrite = [gate, held = std::make_shared<std::atomic<bool>>(false)] {
            if (!held->exchange(true))
                (void)gate->try_acquire_for(5s);
        };
        const auto journal = prepare({}, hooks);
        journal->bind(journalConfiguration(), ReferenceDate{0});
        // With the first write held, 47 chunks of 10000 bytes leave 470000 waiting. Another 10000
        // makes 480000, which is still taken; 10002 makes 480002, which fails the journal. The
        // bound itself is thus allowed.
        for (int index = 0; index < 47; ++index)
            journal->append(journalChunk(10000));
        journal->append(journalChunk(testCase.chunkBytes));
        // Checked while the gate is still closed, so the refusal has to come from append() and not
        // from a later turn of the queue.
        EXPECT_EQ(failures, testCase.accepted ? 0 : 1) << testCase.chunkBytes;
        gate->release();
        if (testCase.accepted) {
            waitFor(journal->waitForPendingWrites());
            EXPECT_EQ(fileSize(audio(*journal)), 480000);
        } else {
            // waitForPendingWrites() passes on the journal's failure; it does not merely wait for
            // the queue to empty.
            expectStorageError([&] { waitFor(journal->waitForPendingWrites()); });
        }
    }
}

TEST_F(CaptureJournalTest, AChunkWrittenBeforeTheManifestFailsTheJournal)
{
    const auto journal = prepare();
    journal->append(journalChunk(4800));
    // Binding afterwards does not rescue the early chunk: the failure stays counted and the audio
    // file stays empty.
    journal->bind(journalConfiguration(), ReferenceDate{0});
    settle(*journal);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(fileSize(audio(*journal)), 0);
    EXPECT_FALSE(journal->hasWrittenAudio());
}

TEST_F(CaptureJournalTest, TheChunkPastThePayloadLimitFailsTheJournal)
{
    CaptureJournal::Limits limits;
    // The limit is inclusive: 4800 + 4800 = 9600 bytes fit exactly. The next sample of 2 bytes
    // fails the journal and leaves nothing of itself in the file.
    limits.payloadBytes = 9600;
    const auto journal = prepare(limits);
    journal->bind(journalConfiguration(), ReferenceDate{0});
    journal->append(journalChunk(4800));
    journal->append(journalChunk(4800));
    journal->append(journalChunk(2));
    settle(*journal);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(fileSize(audio(*journal)), 9600);
}

TEST_F(CaptureJournalTest, BindingTakesTheFirstValidCaptureOnly)
{
    const auto journal = prepare();
    // An ID that is not a UUID is refused to the caller at once. The journal stays unbound and
    // writes no manifest, so the next bind() can still succeed.
    expectStorageError([&] { journal->bind(journalConfiguration(QStringLiteral("not-a-uuid")), ReferenceDate{0}); });
    settle(*journal);
    EXPECT_FALSE(pathExists(journal->directory() + QStringLiteral("/manifest.json")));

    journal->bind(journalConfiguration(), ReferenceDate{1});
    // The second capture is ignored without an error. The first one's ID must stand both in memory
    // and on disk.
    journal->bind(journalConfiguration(newUuidText()), ReferenceDate{2});
    EXPECT_EQ(settle(*journal)->captureID, kJournalCaptureID);
    EXPECT_EQ(JournalFiles::readManifest(journal->directory()).captureID, kJournalCaptureID);
}

TEST_F(CaptureJournalTest, SealingCommitsEverythingAndStopsTakingChunks)
{
    const auto journal = prepare();
    journal->bind(journalConfiguration(), ReferenceDate{0});
    journal->append(journalChunk(4800));
    // 4800 bytes are too few for a checkpoint by size and the clock has not moved, so it is seal()
    // that commits them.
    waitFor(journal->seal());
    EXPECT_EQ(JournalFiles::readManifest(journal->directory()).committedBytes, 4800);
    // A chunk that arrives after the seal is dropped quietly: the file does not grow, and it does
    // not count as a failure.
    journal->append(journalChunk(4800));
    settle(*journal);
    EXPECT_EQ(fileSize(audio(*journal)), 4800);
    EXPECT_EQ(failures, 0);
}

TEST_F(CaptureJournalTest, EachInterruptionSettlesAndUnlocksTheAudio)
{
    const auto journal = prepare();
    journal->bind(journalConfiguration(), ReferenceDate{0});
    journal->append(journalChunk(4800));
    // Both interruptions are asked for before the journal is known to be closed, so each one
    // reports back and settled reaches 2. One that follows a finished closing reports nothing, as
    // the next test shows.
    journal->interrupt();
    journal->interrupt();
    EXPECT_EQ(settle(*journal)->committedBytes, 4800);
    EXPECT_EQ(settled, 2);
    EXPECT_FALSE(journal->isUnresolved());
    EXPECT_TRUE(canLock(audio(*journal)));
    EXPECT_EQ(JournalFiles::readManifest(journal->directory()).committedBytes, 4800);
    // The checkpoint timer is gone with the capture.
    scheduler.runPending();
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

// A change of transcription mode interrupts the journal of the last capture and then checks that
// nothing is left unresolved, with no turn of the queue in between: an interruption of a capture
// already closed must not count. The queue is held in any interruption it runs, so that one left
// pending shows.
TEST_F(CaptureJournalTest, AnInterruptionOfAClosedCaptureLeavesNothingPending)
{
    // Two ways for a capture to be closed. Each waits for its own work to end, so the interruption
    // under test meets a journal that is already closed.
    const std::function<void(CaptureJournal &)> closings[] = {
        [](CaptureJournal &journal) { waitFor(journal.discard()); },
        [](CaptureJournal &journal) {
            journal.interrupt();
            settle(journal);
        },
    };
    for (const auto &close : closings) {
        auto gate = std::make_shared<std::binary_semaphore>(0);
        CaptureJournal::Hooks hooks;
        hooks.beforeInterruption = [gate, held = std::make_shared<std::atomic<int>>(0)] {
            // The closing interruption passes; a later one is held.
            if (held->fetch_add(1) > 0)
                (void)gate->try_acquire_for(5s);
        };
        const auto journal = prepare({}, hooks);
        journal->bind(journalConfiguration(), ReferenceDate{0});
        journal->append(journalChunk(4800));
        close(*journal);
        // Closing by an interruption has already counted once, so the count starts again for the
        // one under test.
        settled = 0;

        journal->interrupt();
        EXPECT_FALSE(journal->isUnresolved());
        // Opened before settle(), so an interruption that was wrongly enqueued would run now and
        // show in settled.
        gate->release();
        settle(*journal);
        EXPECT_EQ(settled, 0);
        EXPECT_EQ(failures, 0);
    }
}

TEST_F(CaptureJournalTest, DiscardingDeletesTheJournalOnce)
{
    const auto unbound = prepare();
    waitFor(unbound->discard());
    EXPECT_FALSE(pathExists(unbound->directory()));
    // A second discard ends without an error although the folder is already gone.
    waitFor(unbound->discard());

    // A failure recorded before the discard is settled by it.
    const auto failed = prepare();
    failed->bind(journalConfiguration(), ReferenceDate{0});
    failed->append(journalChunk(3));
    waitFor(failed->discard());
    EXPECT_FALSE(failed->isUnresolved());
    // The discard clears the failure of the odd chunk, so waiting for writes no longer throws it.
    EXPECT_NO_THROW(waitFor(failed->waitForPendingWrites()));

    // So is a hold, before or after it: only a journal never discarded stays held.
    const auto held = prepare();
    held->bind(journalConfiguration(), ReferenceDate{0});
    held->interrupt();
    // An interruption that settles leaves a journal resolved. The hold keeps isUnresolved() true
    // beyond that, until the discard below.
    held->holdForResolution();
    waitFor(held->interruptedManifest());
    EXPECT_TRUE(held->isUnresolved());
    waitFor(held->discard());
    EXPECT_FALSE(held->isUnresolved());
    held->holdForResolution();
    EXPECT_FALSE(held->isUnresolved());
}

TEST_F(CaptureJournalTest, ADiscardCutShortLeavesTheJournalMarkedDiscarded)
{
    CaptureJournal::Hooks hooks;
    // Thrown after the journal has been marked as discarded and before its files are deleted, as
    // if the process had ended between the two steps.
    hooks.beforeDiscardCleanup = [] { throw ProductError::storage(); };
    const auto journal = prepare({}, hooks);
    journal->bind(journalConfiguration(), ReferenceDate{0});
    expectStorageError([&] { waitFor(journal->discard()); });
    // The mark reaches the disk before the deletion begins, so what is left of a discard can be
    // told from audio that is to be kept.
    EXPECT_TRUE(JournalFiles::readManifest(journal->directory()).discarded);
    EXPECT_TRUE(pathExists(audio(*journal)));
}

}
