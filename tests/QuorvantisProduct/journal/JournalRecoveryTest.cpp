// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/journal/CaptureJournal.h>
#include <QuorvantisProduct/journal/JournalFiles.h>
#include <QuorvantisProduct/journal/JournalRecoveryScan.h>

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FileFlush.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/capture/CaptureWav.h>

#include <tests/QuorvantisProduct/JournalTestSupport.h>

#include <tests/support/FileModes.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Records = std::vector<std::shared_ptr<CaptureJournal::Recovery>>;

// Builds capture journals on disk in the states a crashed capture can leave, runs recovery over
// them, and checks both the records returned and what became of the files. The fixture supplies a
// temporary library, writes each journal's raw audio and manifest, and waits for the asynchronous
// recovery to finish. Snapshots of the journals folder taken before and after a scan show whether
// anything was deleted or altered. A returned record keeps its journal locked until it is released
// or destroyed, so the order in which records are held, released and retired matters in the later
// tests.
const QString kFirstCapture = QStringLiteral("10000000-0000-4000-8000-000000000000");
const QString kSecondCapture = QStringLiteral("20000000-0000-4000-8000-000000000000");
const QString kThirdCapture = QStringLiteral("30000000-0000-4000-8000-000000000000");

// The capture ID defaults to a fresh UUID, so it normally differs from the name of the journal
// folder the manifest is written to. Tests that look for the recovered file by name must pass an
// ID of their own.
CaptureJournalManifest manifestFor(qint64 committedBytes, const QString &captureID = newUuidText())
{
    CaptureJournalManifest manifest;
    manifest.captureID = captureID;
    manifest.createdAt = ReferenceDate{786000000};
    manifest.language = QStringLiteral("en");
    manifest.committedBytes = committedBytes;
    return manifest;
}

// Byte i is (7 * i + 3) modulo 256: 3, 10, 17 and so on, with index 37 wrapping to 6. A shifted or
// damaged copy therefore shows up in a comparison, while a shorter buffer is always a prefix of a
// longer one. The reuse test depends on that prefix property.
QByteArray journalPcm(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype index = 0; index < size; ++index)
        bytes[index] = char(index * 7 + 3);
    return bytes;
}

// Puts a header for 24000 Hz, one channel and 16 bits in front of the payload, the same format the
// recovered file is checked for.
QByteArray wav(const QByteArray &payload)
{
    return wavHeader(quint64(payload.size()), 24000, 1, 16) + payload;
}

// Assembles the value from little-endian bytes whatever the host's byte order: 80 BB 00 00 in hex
// gives 48000. Reading through uchar prevents sign extension of bytes above 127. There is no
// bounds check, so the caller must know that four bytes exist at the offset.
quint32 uint32At(const QByteArray &data, int offset)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData() + offset);
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 | quint32(bytes[3]) << 24;
}

quint16 uint16At(const QByteArray &data, int offset)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData() + offset);
    return quint16(bytes[0] | bytes[1] << 8);
}

// Every file below `path` with its content; a file or link at `path` itself counts too.
std::map<QString, QByteArray> snapshot(const QString &path)
{
    std::map<QString, QByteArray> files;
    // QFileInfo::isDir follows links, so the separate link test is what keeps a link to a folder
    // from being walked as a folder. Links are recorded by their target, not by the content behind
    // them.
    if (!QFileInfo(path).isDir() || QFileInfo(path).isSymLink()) {
        files[path] = QFileInfo(path).isSymLink() ? QFileInfo(path).symLinkTarget().toUtf8() : fileBytes(path);
        return files;
    }
    // The folder itself gets an entry too, so removing an empty journals folder would change the
    // snapshot.
    files[path] = "folder";
    // Hidden is needed because the folders still being prepared have names that start with a dot.
    // System brings in links whose target does not exist.
    QDirIterator entries(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString entry = entries.next();
        files[entry] = QFileInfo(entry).isSymLink() ? QFileInfo(entry).symLinkTarget().toUtf8() : fileBytes(entry);
    }
    return files;
}

// GoogleTest makes a new fixture object for each test, so the temporary home and the callback
// counter start afresh. A test that loops over several cases has to reset both itself.
class JournalRecoveryTest : public ::testing::Test {
protected:
    QString library() const { return home.filePath(QStringLiteral("Library")); }
    QString journals() const { return library() + QStringLiteral("/capture-journals"); }
    QString journal(const QString &name) const { return journals() + u'/' + name; }
    QString audioFolder() const { return library() + QStringLiteral("/core-home/.tavro/quorvantis/audio"); }

    // A journal as a crashed capture leaves it; nothing is written for an absent part.
    void makeJournal(const QString &name, std::optional<QByteArray> audio, std::optional<CaptureJournalManifest> manifest)
    {
        ASSERT_TRUE(QDir().mkpath(journal(name)));
        // Absent audio and empty audio are different states: std::nullopt leaves no audio.pcm at
        // all, while an empty QByteArray leaves a file of zero bytes. Several rows of the scan
        // table differ in just this.
        if (audio)
            writeFile(journal(name) + QStringLiteral("/audio.pcm"), *audio);
        if (manifest)
            JournalFiles::writeManifest(*manifest, journal(name));
    }

    Records recover(CaptureJournal::RecoverRequest request)
    {
        // Overwrites whatever folder the caller gave, which is why the requests below can leave
        // libraryFolder empty and still stay inside the temporary home.
        request.libraryFolder = library();
        return waitFor(CaptureJournal::recover(std::move(request)));
    }

    // Supplying onInvalidJournal changes how recovery behaves: invalid journals are reported and
    // passed over, whereas a request without the callback fails with a storage error.
    Records recoverCounting(std::optional<QString> preserving = std::nullopt)
    {
        return recover({.libraryFolder = {}, .existingAudio = {}, .hooks = {}, .preservingJournal = preserving,
                        .onInvalidJournal = [this] { ++invalidCallbacks; }});
    }

    TemporaryHome home;
    int invalidCallbacks = 0;
};

// What the scan does with an entry. Untouched and Invalid both leave the files as they were and
// return no record, but only Invalid calls the callback. Recovered also leaves the journal in
// place, since deletion is left to the record's retire().
enum class ScanOutcome { Untouched, Deleted, Invalid, Recovered };

struct Row {
    const char *name;
    // Receives the full path of the entry, made from entryName below. The same path is used to
    // take the live lock and to check for deletion, so a row that sets up a different name must
    // set entryName as well.
    std::function<void(const QString &entry)> setUp;
    ScanOutcome outcome;
    bool preserved = false;
    bool lockedByALiveJournal = false;
    QString entryName = kFirstCapture;
};

TEST_F(JournalRecoveryTest, EachKindOfEntryIsHandledAsItsRowSays)
{
    // The returned lambdas capture by value because they are stored in the table and run long
    // after the arguments of this call are gone. They ignore the entry path and always write to
    // kFirstCapture, so they suit only rows that keep the default entryName.
    const auto journalWith = [this](std::optional<QByteArray> audio, std::optional<CaptureJournalManifest> manifest) {
        return [this, audio, manifest](const QString &) { makeJournal(kFirstCapture, audio, manifest); };
    };
    CaptureJournalManifest versionTwo = manifestFor(4800);
    versionTwo.version = 2;
    CaptureJournalManifest discarded = manifestFor(4800);
    discarded.discarded = true;
    const auto valid = journalWith(journalPcm(4800), manifestFor(4800));
    const QString kPreparing = QStringLiteral(".preparing-") + kFirstCapture;
    // Unlike journalWith, this takes the folder name from the entry path, so one helper serves
    // both the UUID name and the .preparing-notes name.
    const auto preparing = [this](std::optional<QByteArray> audio) {
        return [this, audio](const QString &entry) { makeJournal(QFileInfo(entry).fileName(), audio, std::nullopt); };
    };

    // The byte counts sit on limits. 3 is not a whole number of 16-bit samples. 4294967260 plus
    // the 36 header bytes counted by the RIFF size field is 4294967296, one more than 32 bits can
    // hold. One byte of audio rounds down to no sample at all, so that journal is invalid, whereas
    // zero committed bytes mean deletion even though 4800 bytes of audio are present.
    const std::vector<Row> rows = {
        {"the preserved journal", valid, ScanOutcome::Untouched, true},
        {"a folder being prepared by a live journal", preparing(QByteArray()), ScanOutcome::Untouched, false, true,
         kPreparing},
        {"a folder left while being prepared", preparing(QByteArray()), ScanOutcome::Deleted, false, false, kPreparing},
        {"a folder left before its audio was made", preparing(std::nullopt), ScanOutcome::Deleted, false, false,
         kPreparing},
        {"a folder being prepared that holds audio", preparing(journalPcm(4800)), ScanOutcome::Untouched, false, false,
         kPreparing},
        {"a folder being prepared that holds something else",
         [this](const QString &entry) {
             // With both parts absent this only creates the folder, so notes.txt is its sole
             // content and the one reason for it to be kept.
             makeJournal(QFileInfo(entry).fileName(), std::nullopt, std::nullopt);
             writeFile(entry + QStringLiteral("/notes.txt"), "notes");
         },
         ScanOutcome::Untouched, false, false, kPreparing},
        {"a preparation-like name without a UUID", preparing(QByteArray()), ScanOutcome::Untouched, false, false,
         QStringLiteral(".preparing-notes")},
        {"a stray file",
         [this](const QString &) {
             QDir().mkpath(journals());
             writeFile(journal(QStringLiteral("notes.txt")), "notes");
         },
         ScanOutcome::Untouched},
        {"a file in place of a journal",
         [this](const QString &entry) {
             QDir().mkpath(journals());
             writeFile(entry, "not a folder");
         },
         ScanOutcome::Invalid},
        {"audio that is a link",
         [this](const QString &entry) {
             // The link's target holds exactly the audio the manifest promises, so the link itself
             // is the only thing that can make this journal invalid.
             makeJournal(kFirstCapture, std::nullopt, manifestFor(4800));
             writeFile(entry + QStringLiteral("/elsewhere"), journalPcm(4800));
             ::symlink("elsewhere", QFile::encodeName(entry + QStringLiteral("/audio.pcm")).constData());
         },
         ScanOutcome::Invalid},
        {"audio locked by a live journal", valid, ScanOutcome::Untouched, false, true},
        {"audio without a manifest", journalWith(journalPcm(4800), std::nullopt), ScanOutcome::Invalid},
        {"empty audio without a manifest", journalWith(QByteArray(), std::nullopt), ScanOutcome::Deleted},
        {"an oversized manifest",
         [this](const QString &entry) {
             makeJournal(kFirstCapture, journalPcm(4800), std::nullopt);
             QByteArray json = manifestFor(4800).encoded();
             // Inserts a padding member just after the opening brace, keeping the JSON well
             // formed. The key with its quotes and colon takes 11 bytes and the closing quote with
             // the comma 2, hence the 13. A manifest of 300 bytes would get 16072 x characters:
             // 300 + 13 + 16072 = 16385.
             json.insert(1, "\"padding\":\"" + QByteArray(16385 - json.size() - 13, 'x') + "\",");
             ASSERT_EQ(json.size(), 16385);
             writeFile(entry + QStringLiteral("/manifest.json"), json);
         },
         ScanOutcome::Invalid},
        {"version 2", journalWith(journalPcm(4800), versionTwo), ScanOutcome::Invalid},
        {"a capture id that is not UUID text", journalWith(journalPcm(4800), manifestFor(4800, QStringLiteral("capture"))),
         ScanOutcome::Invalid},
        {"3 committed bytes", journalWith(journalPcm(4800), manifestFor(3)), ScanOutcome::Invalid},
        {"-2 committed bytes", journalWith(journalPcm(4800), manifestFor(-2)), ScanOutcome::Invalid},
        {"4294967260 committed bytes", journalWith(journalPcm(4800), manifestFor(4294967260)), ScanOutcome::Invalid},
        {"nothing committed", journalWith(journalPcm(4800), manifestFor(0)), ScanOutcome::Deleted},
        {"a discarded journal", journalWith(journalPcm(4800), discarded), ScanOutcome::Deleted},
        {"one byte of audio", journalWith(journalPcm(1), manifestFor(2)), ScanOutcome::Invalid},
        {"neither audio nor manifest", journalWith(std::nullopt, std::nullopt), ScanOutcome::Deleted},
        {"no audio, discarded", journalWith(std::nullopt, discarded), ScanOutcome::Deleted},
        {"no audio, not discarded", journalWith(std::nullopt, manifestFor(4800)), ScanOutcome::Invalid},
        {"a journal to recover", valid, ScanOutcome::Recovered},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one fixture, so what the previous row left, including a recovered WAV,
        // has to go before the next is set up.
        QDir(library()).removeRecursively();
        invalidCallbacks = 0;
        const QString entry = journal(row.entryName);
        row.setUp(entry);
        // Declared inside the loop and outside the if, so the lock is held throughout the recovery
        // and the checks, then dropped before the next row.
        std::optional<FileLock> liveLock;
        if (row.lockedByALiveJournal) {
            const QString audioPath = entry + QStringLiteral("/audio.pcm");
            // Opened without O_CREAT, so a row marked as locked must have created audio.pcm in its
            // setUp.
            liveLock = FileLock::tryAcquire(FileDescriptor(::open(QFile::encodeName(audioPath).constData(), O_RDWR)),
                                            audioPath);
            ASSERT_TRUE(liveLock);
        }
        // Taken after setUp and locking, so that any difference found later comes from the
        // recovery. The recovered WAV is written outside the journals folder and does not count as
        // a change.
        const std::map<QString, QByteArray> before = snapshot(journals());

        const Records records = recoverCounting(row.preserved ? std::optional(entry) : std::nullopt);

        EXPECT_EQ(records.size(), row.outcome == ScanOutcome::Recovered ? 1u : 0u);
        EXPECT_EQ(invalidCallbacks, row.outcome == ScanOutcome::Invalid ? 1 : 0);
        if (row.outcome == ScanOutcome::Deleted)
            EXPECT_FALSE(pathExists(entry));
        else
            EXPECT_EQ(snapshot(journals()), before);
    }
}

TEST_F(JournalRecoveryTest, TheRecoveredWavHoldsTheCommittedAudioBehindACanonicalHeader)
{
    const QString captureID = newUuidText();
    // The audio is 2000 bytes longer than the manifest's committed count, standing for data
    // written after the last commit. Recovery must drop that tail.
    const QByteArray audio = journalPcm(50000);
    makeJournal(kFirstCapture, audio, manifestFor(48000, captureID));
    const Records records = recoverCounting();
    ASSERT_EQ(records.size(), 1u);
    // The file is named after the capture ID in the manifest, not after the journal's folder,
    // which here has a different UUID.
    const QString wav = audioFolder() + QStringLiteral("/recovered-") + captureID + QStringLiteral(".wav");
    EXPECT_EQ(records[0]->audioURL(), QUrl::fromLocalFile(wav));
    EXPECT_EQ(records[0]->byteCount(), 48000);
    EXPECT_EQ(records[0]->manifest().captureID, captureID);
    EXPECT_EQ(records[0]->directory(), journal(kFirstCapture));

    const QByteArray file = fileBytes(wav);
    // 44 header bytes plus 48000 of audio. This assertion also guards the fixed offsets read
    // below.
    ASSERT_EQ(file.size(), 48044);
    EXPECT_EQ(file.left(4), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 48044 - 8 = 48036.
    EXPECT_EQ(uint32At(file, 4), 48036u);
    EXPECT_EQ(file.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(uint32At(file, 16), 16u);
    EXPECT_EQ(uint16At(file, 20), 1);
    EXPECT_EQ(uint16At(file, 22), 1);
    EXPECT_EQ(uint32At(file, 24), 24000u);
    // Bytes per second, 24000 samples of 2 bytes. That it equals the payload length is a
    // coincidence of this test's numbers; the data size is checked separately at offset 40.
    EXPECT_EQ(uint32At(file, 28), 48000u);
    EXPECT_EQ(uint16At(file, 32), 2);
    EXPECT_EQ(uint16At(file, 34), 16);
    EXPECT_EQ(file.mid(36, 4), "data");
    EXPECT_EQ(uint32At(file, 40), 48000u);
    EXPECT_EQ(file.mid(44), audio.left(48000));
    EXPECT_EQ(fileMode(wav), 0600);
    // The recovered WAV must be the only file listed, so a visible temporary file left behind by
    // the writing would fail here.
    EXPECT_EQ(QDir(audioFolder()).entryList(QDir::Files), QStringList{QFileInfo(wav).fileName()});
}

TEST_F(JournalRecoveryTest, APayloadShorterThanCommittedEndsOnAWholeSample)
{
    // The smaller of the two counts is taken and then rounded down to a 2-byte sample: 99 present
    // against 100 committed gives 98.
    makeJournal(kFirstCapture, journalPcm(99), manifestFor(100));
    const Records records = recoverCounting();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->byteCount(), 98);
    EXPECT_EQ(fileBytes(records[0]->audioURL().toLocalFile()).size(), 44 + 98);
}

TEST_F(JournalRecoveryTest, AnEntrysOwnAudioIsReusedOnlyWhenItIsTheEnginesAndHoldsTheJournalsAudio)
{
    const QString captureID = newUuidText();
    const QString recovered = audioFolder() + QStringLiteral("/recovered-") + captureID + QStringLiteral(".wav");
    QDir().mkpath(audioFolder());
    const QString owned = audioFolder() + QStringLiteral("/capture.wav");
    const QString longer = audioFolder() + QStringLiteral("/longer.wav");
    const QString bare = audioFolder() + QStringLiteral("/bare.wav");
    const QString other = audioFolder() + QStringLiteral("/other.wav");
    const QString headerless = audioFolder() + QStringLiteral("/headerless.wav");
    const QString outside = home.filePath(QStringLiteral("outside.wav"));
    writeFile(owned, wav(journalPcm(4800)));
    // Twice the journal's length, but its first 4800 bytes are identical, so it holds the whole
    // journal and may be reused.
    writeFile(longer, wav(journalPcm(9600)));
    writeFile(bare, wav(QByteArray()));
    writeFile(other, wav(QByteArray(4800, 'o')));
    // 44 filler bytes take the place of the header, so the right audio sits at the usual offset
    // and only the header is wrong.
    writeFile(headerless, QByteArray(44, 'h') + journalPcm(4800));
    writeFile(outside, wav(journalPcm(4800)));

    struct Case {
        QString existing;
        std::optional<QString> expected;   // absent: the journal is kept as invalid
    };
    // Audio with no payload, or outside the engine's folder, is passed over and a new WAV is
    // written. A file in the engine's folder whose audio differs or whose header is unreadable
    // makes the journal invalid instead, and no WAV is written.
    for (const Case &testCase : {Case{owned, owned}, Case{longer, longer}, Case{bare, recovered},
                                 Case{outside, recovered}, Case{other, std::nullopt}, Case{headerless, std::nullopt}}) {
        SCOPED_TRACE(testCase.existing.toStdString());
        // A WAV written for an earlier case would otherwise satisfy or break the existence check
        // at the end of this one.
        QFile::remove(recovered);
        QDir(journals()).removeRecursively();
        invalidCallbacks = 0;
        makeJournal(kFirstCapture, journalPcm(4800), manifestFor(4800, captureID));
        const Records records = recover({.libraryFolder = {},
                                         .existingAudio = {{captureID, QUrl::fromLocalFile(testCase.existing)}},
                                         .hooks = {}, .preservingJournal = {},
                                         .onInvalidJournal = [this] { ++invalidCallbacks; }});
        if (testCase.expected) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0]->audioURL(), QUrl::fromLocalFile(*testCase.expected));
            EXPECT_EQ(records[0]->byteCount(), 4800);
        } else {
            EXPECT_TRUE(records.empty());
            EXPECT_EQ(invalidCallbacks, 1);
        }
        // An absent expectation compares unequal to any path, so the recovered file must exist in
        // the bare and outside cases and in no other.
        EXPECT_EQ(pathExists(recovered), testCase.expected == recovered);
    }
}

TEST_F(JournalRecoveryTest, InvalidJournalsStopRecoveryUnlessTheCallerAsksToBeTold)
{
    makeJournal(kFirstCapture, journalPcm(4800), manifestFor(4800));
    makeJournal(kSecondCapture, journalPcm(4800), manifestFor(3));
    makeJournal(kThirdCapture, journalPcm(4800), manifestFor(4800));
    makeJournal(QStringLiteral("40000000-0000-4000-8000-000000000000"), journalPcm(4800), manifestFor(-2));

    // No callback is given, so the invalid second journal ends the recovery with an error after
    // the first has already been locked.
    expectStorageError([&] {
        recover({.libraryFolder = {}, .existingAudio = {}, .hooks = {}, .preservingJournal = {}, .onInvalidJournal = {}});
    });
    // The record made before the failure was released with its lock.
    EXPECT_TRUE(canLock(journal(kFirstCapture) + QStringLiteral("/audio.pcm")));

    const Records records = recoverCounting();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->directory(), journal(kFirstCapture));
    EXPECT_EQ(records[1]->directory(), journal(kThirdCapture));
    // Two of the four journals are invalid, yet the count is 1: the callback runs once for a
    // recovery, not once for each invalid journal.
    EXPECT_EQ(invalidCallbacks, 1);
}

TEST_F(JournalRecoveryTest, ALibraryWithoutJournalsHasNothingToRecover)
{
    EXPECT_TRUE(recoverCounting().empty());
    EXPECT_EQ(invalidCallbacks, 0);
}

// The journals folder is readable, yet listing it fails (here no descriptor is left to open it
// with, in a child process): recovery fails with the system's reason and deletes nothing, not
// even a journal it would otherwise remove.
TEST_F(JournalRecoveryTest, AJournalsFolderThatCannotBeListedFailsRecoveryAndDeletesNothing)
{
    makeJournal(kFirstCapture, journalPcm(4800), manifestFor(4800));
    // Empty audio without a manifest is what recovery normally deletes, so this journal would show
    // a deletion made in spite of the failure.
    makeJournal(kSecondCapture, QByteArray(), std::nullopt);
    const std::map<QString, QByteArray> before = snapshot(journals());

    // The values travel as the child's exit status. Starting at 10 keeps them apart from the
    // common statuses 0 and 1.
    enum ScanOutcome { failedWithTheReason = 10, listedNothing, failedOtherwise };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The descriptor limit is lowered only in the child, leaving the test process usable. The
    // child must leave through _exit: returning would run the rest of the tests a second time, and
    // the fixture's destructor would act on the home the parent still needs. The alarm ends a
    // child that hangs, which the parent then reports as a signal.
    if (child == 0) {
        ::alarm(30);
        int outcome = failedOtherwise;
        try {
            // open returns the lowest unused descriptor. If 0 to 8 are in use it returns 9, and a
            // limit of 9 then allows only 0 to 8, so the next open fails with EMFILE.
            const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ::close(lowestFree);
            rlimit limit {};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = rlim_t(lowestFree);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            // The scan is run directly instead of through recover() and its future, because after
            // fork only the calling thread exists in the child.
            JournalRecoveryScan({.libraryFolder = library(), .existingAudio = {}, .hooks = {},
                                 .preservingJournal = {}, .onInvalidJournal = [] {}})
                .run();
            outcome = listedNothing;
        } catch (const FileError &error) {
            // Comparing the whole description checks the operation, the path and the system's
            // reason together. Any other error leaves failedOtherwise in place.
            if (error.description() == FileError::fromErrno(QStringLiteral("list"), journals(), EMFILE).description())
                outcome = failedWithTheReason;
        } catch (...) {
        }
        ::_exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child exited normally, so this must come before
    // WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), failedWithTheReason);
    EXPECT_EQ(snapshot(journals()), before);
}

TEST_F(JournalRecoveryTest, AHeldRecordKeepsItsJournalFromASecondRecovery)
{
    makeJournal(kFirstCapture, journalPcm(4800), manifestFor(4800));
    Records held = recoverCounting();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(recoverCounting().empty());
    // Drops the last references to the record, which releases the journal without deleting it. The
    // following recovery can therefore find it again.
    held.clear();
    EXPECT_EQ(recoverCounting().size(), 1u);
}

TEST_F(JournalRecoveryTest, AReleasedRecordGivesItsJournalBackWhileStillHeld)
{
    makeJournal(kFirstCapture, journalPcm(4800), manifestFor(4800));
    const Records released = recoverCounting();
    ASSERT_EQ(released.size(), 1u);
    // The shared pointer stays alive, so it is this call and not destruction that frees the
    // journal for the next recovery.
    released[0]->release();

    const Records found = recoverCounting();
    ASSERT_EQ(found.size(), 1u);
    // The journal is the second record's now: the first one's retirement leaves it.
    waitFor(released[0]->retire());
    EXPECT_TRUE(pathExists(journal(kFirstCapture)));
    waitFor(found[0]->retire());
    EXPECT_FALSE(pathExists(journal(kFirstCapture)));
}

TEST_F(JournalRecoveryTest, RetiringDeletesTheJournalOnce)
{
    makeJournal(kFirstCapture, journalPcm(4800), manifestFor(4800));
    const Records records = recoverCounting();
    ASSERT_EQ(records.size(), 1u);
    // Two at once: the second finds the work done.
    const QFuture<void> first = records[0]->retire();
    const QFuture<void> second = records[0]->retire();
    waitFor(first);
    waitFor(second);
    EXPECT_FALSE(pathExists(journal(kFirstCapture)));
    // Retiring again after completion succeeds because this record did the deleting. In the next
    // test the folder was removed by someone else, and that is an error.
    EXPECT_NO_THROW(waitFor(records[0]->retire()));
}

TEST_F(JournalRecoveryTest, RetiringAJournalSomeoneElseDeletedFailsAndCanBeRepeated)
{
    makeJournal(kFirstCapture, journalPcm(4800), manifestFor(4800));
    const Records records = recoverCounting();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(QDir(journal(kFirstCapture)).removeRecursively());
    expectStorageError([&] { waitFor(records[0]->retire()); });

    // An empty folder at the same path is enough for the second attempt. The failed retirement was
    // not remembered as done, so it can still delete the journal.
    ASSERT_TRUE(QDir().mkpath(journal(kFirstCapture)));
    waitFor(records[0]->retire());
    EXPECT_FALSE(pathExists(journal(kFirstCapture)));
}

TEST_F(JournalRecoveryTest, ConfirmingRetentionFlushesEachFileAndItsFolder)
{
    const QString libraryFile = home.filePath(QStringLiteral("library.json"));
    writeFile(libraryFile, "{}");
    // The counters keep running, so only differences from this point are compared.
    const FlushCounts before = flushCounts();
    waitFor(CaptureJournal::confirmRetention(std::nullopt, QUrl::fromLocalFile(libraryFile)));
    EXPECT_EQ(flushCounts().files - before.files, 1u);
    EXPECT_EQ(flushCounts().folders - before.folders, 1u);

    const QString link = home.filePath(QStringLiteral("linked.wav"));
    ASSERT_EQ(::symlink("library.json", QFile::encodeName(link).constData()), 0);
    // The library file is the one accepted above, so the error has to come from the audio URL
    // being a link.
    expectStorageError(
        [&] { waitFor(CaptureJournal::confirmRetention(QUrl::fromLocalFile(link), QUrl::fromLocalFile(libraryFile))); });
}

}
