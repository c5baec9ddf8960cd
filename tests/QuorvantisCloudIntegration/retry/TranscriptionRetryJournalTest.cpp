// SPDX-License-Identifier: GPL-3.0-or-later
// The transcription retry journal on disk: what loads and what is refused, how it is written, and
// that a writer killed at any instant leaves a whole journal.
#include <QuorvantisCloudIntegration/retry/TranscriptionRetryJournal.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <tests/doubles/retry-journal-writer/RetryJournalTurns.h>
#include <tests/support/FileModes.h>
#include <tests/support/KilledWriter.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace transcription_retry_journal_test {

// Checks TranscriptionRetryJournal against real files in a temporary home. For loading, a test
// writes raw bytes and looks at the outcome; for writing, it passes entries in and inspects the
// folder, the modes and the text that result. journalOutcome reduces either to a string, so that
// tables of rows can compare it. Size, count and several write failures share the sentence below,
// so each case is built to break just one rule. The last test kills a separate writer process and
// loads what it left.
const char *const kUnavailable = "Retry transcription is available for saved failed or interrupted recordings.";

// How an operation on the journal ended: "ok", the sentence of a retry error, or the kind of the
// error it threw.
std::string journalOutcome(const std::function<void()> &operation)
{
    // An exception of another type is not caught here and fails the test that ran the operation.
    try {
        operation();
        return "ok";
    } catch (const TranscriptionRetryError &error) {
        return error.description().toStdString();
    } catch (const JsonError &) {
        return "JsonError";
    } catch (const FileError &) {
        return "FileError";
    }
}

// Sets seven admission members and leaves the optional ones unset; the round trip test relies on
// both.
TranscriptionRetryEntry journalTestEntry(const QString &recordingId)
{
    TranscriptionRetryEntry entry;
    entry.api = QStringLiteral("https://api.example.test/v1/");
    entry.recordingId = recordingId;
    entry.wavSHA256 = QString(64, u'b');
    entry.admission.attemptId = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000001");
    entry.admission.sourceSHA256 = QString(64, u'c');
    entry.admission.sourceByteLength = 48'001;
    // 48,001 / 48 is 1000.0208333 and so on without end, so a duration written with too few digits
    // would not read back as the same double.
    entry.admission.durationMs = 48'001 / 48.0;
    entry.admission.title = QStringLiteral("Standup notes");
    entry.admission.recordedAt = QStringLiteral("2026-03-04T05:06:07Z");
    entry.admission.language = QStringLiteral("de");
    return entry;
}

// Pads the index to eight digits, so 7 gives 00000007-aaaa-4aaa-8aaa-aaaaaaaaaaaa. The letters
// make the upper-case form a different string.
QString journalTestId(int index)
{
    return QStringLiteral("%1-aaaa-4aaa-8aaa-aaaaaaaaaaaa").arg(index, 8, 10, QLatin1Char('0'));
}

class TranscriptionRetryJournalTest : public ::testing::Test {
protected:
    // The folder is made here because loading does not create it. A failed assertion leaves only
    // this helper, not the calling test.
    void writeFile(const QByteArray &bytes)
    {
        QDir().mkpath(folder);
        QFile file(journal.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // `count` entries as one JSON object, padded with spaces before its closing brace to `size`
    // bytes when given.
    static QByteArray documentOf(int count, qsizetype size = 0)
    {
        TranscriptionRetryJournal::Entries entries;
        for (int index = 0; index < count; ++index)
            entries.insert(journalTestId(index), journalTestEntry(journalTestId(index)));
        QByteArray document = TranscriptionRetryJournal::encoded(entries);
        // The spaces go in at size() - 1, just before the closing brace, where JSON ignores them.
        // The entries stay the same and only the byte count changes. A document that already has
        // the size or more is left alone.
        if (size > document.size())
            document.insert(document.size() - 1, QByteArray(size - document.size(), ' '));
        return document;
    }

    // Temporary files start with a dot, so they are listed only with QDir::Hidden; QDir::System
    // adds special files such as FIFOs.
    QStringList folderEntries() const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    TemporaryHome home;
    // Initialized from home and used in turn by journal, so these three members have to keep this
    // order.
    QString folder = home.filePath(QStringLiteral("hosted/state"));
    TranscriptionRetryJournal journal{folder};
};

TEST_F(TranscriptionRetryJournalTest, NoFileIsAnEmptyJournalAndCreatesNothing)
{
    EXPECT_TRUE(journal.load().isEmpty());
    // Checks the parent of the folder, so not even the first part of the path may be created by a
    // load.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("hosted"))));
}

TEST_F(TranscriptionRetryJournalTest, LoadingHoldsTheSizeAndCountLimitsAndRefusesInvalidEntries)
{
    QJsonObject withoutAdmission = journalTestEntry(journalTestId(0)).toJson();
    withoutAdmission.remove(QStringLiteral("admission"));
    QJsonObject badDevice = journalTestEntry(journalTestId(0)).toJson();
    badDevice.insert(QStringLiteral("originDeviceID"), QStringLiteral("not-a-device"));
    const auto single = [](const QJsonObject &entry) {
        return QJsonDocument(QJsonObject{{journalTestId(0), entry}}).toJson(QJsonDocument::Compact);
    };
    struct Row {
        const char *name;
        QByteArray document;
        std::string outcome;
    };
    // Each limit is tried at its last allowed value and one above it. The 1001 small entries stay
    // well below 2,000,000 bytes, so it is their count alone that gets them refused.
    const Row rows[] = {
        {"exactly 2,000,000 bytes", documentOf(3, 2'000'000), "ok"},
        {"2,000,001 bytes", documentOf(3, 2'000'001), kUnavailable},
        {"1000 entries", documentOf(1000), "ok"},
        {"1001 entries", documentOf(1001), kUnavailable},
        {"an origin device that is not UUID text", single(badDevice), "JsonError"},
        {"an entry without its admission", single(withoutAdmission), "JsonError"},
        {"not an object", "[]", "JsonError"},
    };
    for (const Row &row : rows) {
        writeFile(row.document);
        EXPECT_EQ(journalOutcome([&] { journal.load(); }), row.outcome) << row.name;
        // Refused or not, the file is left as it was.
        QFile file(journal.path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Comparing a bool keeps a mismatch from printing two documents of up to 2 MB.
        EXPECT_EQ(file.readAll() == row.document, true) << row.name;
    }
}

TEST_F(TranscriptionRetryJournalTest, AnUpperCaseKeyLoadsButIsNeverFoundAndALeftoverTemporaryFileIsIgnored)
{
    const QString lower = journalTestId(7);
    // Only the key is in upper case; the entry's own recordingId stays in lower case. Loading
    // keeps the key as it stands, so a lookup by the lower-case id misses it.
    writeFile(QJsonDocument(QJsonObject{{lower.toUpper(), journalTestEntry(lower).toJson()}}).toJson());
    QFile leftover(folder + QStringLiteral("/.transcription-retry-6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("{\"half");
    leftover.close();

    const TranscriptionRetryJournal::Entries entries = journal.load();
    EXPECT_EQ(entries.keys(), QStringList{lower.toUpper()});
    EXPECT_FALSE(entries.contains(lower));

    // A new write takes a name of its own and leaves the leftover alone.
    journal.write(entries);
    // The two are the journal and the leftover; the temporary file of this write has become the
    // journal.
    EXPECT_EQ(folderEntries().size(), 2);
    EXPECT_TRUE(leftover.exists());
}

TEST_F(TranscriptionRetryJournalTest, ALinkOrAFifoAtTheJournalsPlaceIsRefusedWithoutBlocking)
{
    QDir().mkpath(folder);
    const QString victim = home.filePath(QStringLiteral("victim.json"));
    QFile victimFile(victim);
    ASSERT_TRUE(victimFile.open(QIODevice::WriteOnly));
    // The link's target is a valid empty journal, so following the link would give "ok". The
    // FileError shows that it was not followed.
    victimFile.write("{}");
    victimFile.close();
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(journal.path()).constData()), 0);
    EXPECT_EQ(journalOutcome([&] { journal.load(); }), "FileError");

    // Removes the link and not its target, which frees the name for the FIFO.
    ASSERT_TRUE(QFile::remove(journal.path()));
    // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang
    // the test here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(journal.path()).constData(), 0600), 0);
    EXPECT_EQ(journalOutcome([&] { journal.load(); }), "FileError");
}

TEST_F(TranscriptionRetryJournalTest, TheFirstWriteMakesAPrivateFolderAndFileWhateverTheUmask)
{
    // Under 022 the usual creation modes would come out as 0755 and 0644, so that pass shows that
    // the modes are narrowed on purpose. The 077 pass checks that a strict mask takes nothing more
    // away.
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        // The folder has to go before each pass, because an existing one keeps its mode.
        QDir(home.filePath(QStringLiteral("hosted"))).removeRecursively();
        const ScopedUmask umask(mask);
        journal.write({{journalTestId(1), journalTestEntry(journalTestId(1))}});
        EXPECT_EQ(fileMode(folder), 0700);
        EXPECT_EQ(fileMode(journal.path()), 0600);
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("transcription-retries.json")});
    }
}

TEST_F(TranscriptionRetryJournalTest, AnExistingFolderKeepsItsMode)
{
    QDir().mkpath(folder);
    // 0750 differs from the 0700 of a folder the journal makes itself, so a write that reset the
    // mode would be noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
    journal.write({});
    EXPECT_EQ(fileMode(folder), 0750);
}

TEST_F(TranscriptionRetryJournalTest, AFailedWriteLeavesTheOldJournalAndNoTemporaryFile)
{
    const TranscriptionRetryJournal::Entries old{{journalTestId(1), journalTestEntry(journalTestId(1))}};
    TranscriptionRetryJournal::Entries oversized;
    // The titles alone come to 5 × 400,000 = 2,000,000 characters, so keys and the other members
    // push the encoded journal over the limit. Five entries are far from the count limit.
    for (int index = 0; index < 5; ++index) {
        TranscriptionRetryEntry entry = journalTestEntry(journalTestId(index));
        entry.admission.title = QString(400'000, u'x');
        oversized.insert(journalTestId(index), entry);
    }
    const QString planted = QStringLiteral("PLANTED");
    const QString temporary = folder + QStringLiteral("/.transcription-retry-") + planted;
    const QString victim = home.filePath(QStringLiteral("victim"));

    // A link at the temporary name: nothing is written through it.
    journal.write(old);
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(temporary).constData()), 0);
    journal.writer().uniqueSuffix = [planted] { return planted; };
    EXPECT_EQ(journalOutcome([&] { journal.write({}); }), kUnavailable);
    // The link points at a file that does not exist, so writing through it would have created that
    // file.
    EXPECT_FALSE(QFileInfo::exists(victim));
    EXPECT_EQ(journal.load(), old);
    ASSERT_TRUE(QFile::remove(temporary));
    // A free name again, so that the next failure comes from the size and not from a name already
    // taken.
    journal.writer().uniqueSuffix = [] { return QStringLiteral("NEXT"); };

    // An encoded journal above the limit.
    EXPECT_EQ(journalOutcome([&] { journal.write(oversized); }), kUnavailable);
    EXPECT_EQ(journal.load(), old);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("transcription-retries.json")});

    // A duration that cannot be written.
    TranscriptionRetryJournal::Entries notFinite = old;
    // JSON has no notation for NaN, so encoding fails and the old file is not touched.
    notFinite.first().admission.durationMs = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(journalOutcome([&] { journal.write(notFinite); }), "JsonError");
    EXPECT_EQ(journal.load(), old);

    // A rename that fails: a folder in the journal's place.
    ASSERT_TRUE(QFile::remove(journal.path()));
    // A file cannot be renamed over a folder. The subfolder inside shows afterwards that the
    // folder was not cleared away to make room.
    ASSERT_TRUE(QDir().mkpath(journal.path() + QStringLiteral("/kept")));
    EXPECT_EQ(journalOutcome([&] { journal.write(old); }), kUnavailable);
    EXPECT_TRUE(QFileInfo(journal.path() + QStringLiteral("/kept")).isDir());
    // The temporary file had already been written when the rename failed, so the writer has to
    // remove it itself.
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("transcription-retries.json")});
}

TEST_F(TranscriptionRetryJournalTest, AFolderThatCannotBeMadeCarriesTheSystemsError)
{
    // A regular file where the parent folder should be makes creating the path fail.
    QFile blocker(home.filePath(QStringLiteral("hosted")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        journal.write({});
        FAIL() << "the write went through";
    } catch (const StepwiseAtomicWriter::Failure &failure) {
        EXPECT_EQ(failure.step(), StepwiseAtomicWriter::Step::folder);
    }
}

TEST_F(TranscriptionRetryJournalTest, ARoundTripKeepsEveryFieldAndTheDurationBitForBit)
{
    TranscriptionRetryEntry full = journalTestEntry(journalTestId(2));
    full.admission.provider = QStringLiteral("deepgram-nova");
    full.admission.model = QStringLiteral("nova-3");
    full.admission.expectedRevision = QString(64, u'e');
    full.admission.intent = QStringLiteral("retranscribe");
    full.savedAudioFinishTimeoutMs = 600'000;
    full.appliedResultRevision = QString(64, u'f');
    full.originStation = QStringLiteral("Studio desk");
    full.originDeviceID = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    const TranscriptionRetryEntry bare = journalTestEntry(journalTestId(3));
    const TranscriptionRetryJournal::Entries entries{{full.recordingId, full}, {bare.recordingId, bare}};

    journal.write(entries);
    const TranscriptionRetryJournal::Entries loaded = journal.load();
    EXPECT_EQ(loaded, entries);
    const double duration = loaded.value(full.recordingId).admission.durationMs;
    // Compares the bytes, because == on doubles would also accept 0.0 for -0.0.
    EXPECT_EQ(std::memcmp(&duration, &full.admission.durationMs, sizeof duration), 0);

    // The shortest text that reads back to the same double; the device in upper case; nothing
    // for the bare entry's absent members.
    QFile file(journal.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("\"durationMs\":1000.0208333333334")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"originDeviceID\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\""));
    const QJsonObject bareJson = QJsonDocument::fromJson(text).object().value(bare.recordingId).toObject();
    // QJsonObject returns its keys sorted, hence the alphabetical list. Unset members must be left
    // out altogether, not written as null.
    EXPECT_EQ(bareJson.keys(), (QStringList{QStringLiteral("admission"), QStringLiteral("api"),
                                            QStringLiteral("recordingId"), QStringLiteral("wavSHA256")}));
    // The seven members that journalTestEntry sets; provider, model, expectedRevision and intent
    // are absent.
    EXPECT_EQ(bareJson.value(QStringLiteral("admission")).toObject().size(), 7);
}

TEST_F(TranscriptionRetryJournalTest, AnOriginDeviceIsReadInEitherCase)
{
    QJsonObject entry = journalTestEntry(journalTestId(0)).toJson();
    entry.insert(QStringLiteral("originDeviceID"), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    writeFile(QJsonDocument(QJsonObject{{journalTestId(0), entry}}).toJson());
    EXPECT_EQ(journal.load().value(journalTestId(0)).originDeviceID,
              QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")));
}

TEST_F(TranscriptionRetryJournalTest, AWriterKilledAtAnyInstantLeavesOneOfItsJournalsWhole)
{
    // Every journal the writer may have been writing, one for each turn; whatever is left on disk
    // has to equal one of them.
    QList<TranscriptionRetryJournal::Entries> written;
    for (std::size_t turn = 0; turn < kRetryJournalTurnSizes.size(); ++turn)
        written.append(retryJournalOfTurn(turn));
    // The runs share one folder, so each later writer starts from what the killed one before it
    // left behind.
    for (int run = 0; run < 20; ++run) {
        // bounded(12) gives 0 to 11, so the kill comes after 1 to 12 writes.
        const int writesBeforeKill = 1 + int(QRandomGenerator::global()->bounded(12));
        ASSERT_TRUE(killWriterMidWrite(QStringLiteral(QUORVANTIS_RETRY_JOURNAL_WRITER), {folder}, writesBeforeKill));

        // A truncated document would throw here and fail the test; a whole but mixed one would
        // fail the comparison below.
        const TranscriptionRetryJournal::Entries left = journal.load();
        EXPECT_TRUE(written.contains(left)) << "run " << run << ", " << left.size() << " entries";
    }
}

} // namespace transcription_retry_journal_test
