// SPDX-License-Identifier: GPL-3.0-or-later
// The hosted outbox file: what its reader accepts and refuses without touching the file, and how
// its writer replaces it.
#include <QuorvantisCloudIntegration/library/HostedOutboxDocument.h>

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/doubles/outbox-writer/OutboxTurns.h>
#include <tests/support/LoggedWarnings.h>
#include <tests/support/FileModes.h>
#include <tests/support/KilledWriter.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace hosted_outbox_document_test {

// Contains letters, so its upper-case and lower-case spellings differ as text while naming one
// UUID.
const QString kUpperUuid = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// Most tests put bytes or a file system object at the document's path, call the reader or writer,
// and then look at the disk directly instead of trusting the document's own account.
class HostedOutboxDocumentTest : public ::testing::Test {
protected:
    // Writes past the document's own writer, which lets a test store bytes that writer would never
    // produce.
    void writeFile(const QByteArray &bytes) const
    {
        // The folder does not exist at first, and reading does not create it.
        QDir().mkpath(folder);
        QFile file(document.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray fileBytes() const
    {
        // A file that cannot be opened gives the same empty result as an empty file.
        QFile file(document.path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The names in the folder that begin with the writer's temporary prefix.
    QStringList temporaryFiles() const
    {
        // The names begin with a dot, so Hidden is needed to list them; System adds entries such
        // as dangling links, which would otherwise be passed over.
        return QDir(folder).entryList({QStringLiteral(".hosted-outbox-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    // A fully populated outbox: every optional field set, fractional date, both device keys.
    static Outbox populated()
    {
        // Pairs a full entry with a sparse one, so a round trip shows both that values are kept
        // and that absent ones stay absent.
        Outbox outbox;
        outbox.receipts.append(PasteReceipt{
            .id = QStringLiteral("receipt-1"),
            .recordingID = kUpperUuid.toLower(),
            .destination = QStringLiteral("Editor"),
            .bundleIdentifier = QStringLiteral("org.example.editor"),
            .context = QStringLiteral("Untitled"),
            .text = QStringLiteral("Hello \"world\"\n"),
            .createdAt = ReferenceDate{812'345'678.123456789},
            .delivery = PasteDelivery::confirmed,
            .submission = PasteSubmission{RecordingSubmitKey::commandEnter, RecordingSubmissionOutcome::cancelled},
            .originStation = QStringLiteral("Desk"),
            .originDeviceID = QUuid(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D")),
        });
        PasteReceipt bare;
        bare.id = QStringLiteral("receipt-2");
        bare.destination = QStringLiteral("Terminal");
        outbox.receipts.append(bare);
        // This device id differs from the receipt's in its first digit, 1A against 0A, so a mix-up
        // of the two fields would show.
        outbox.receiptAdmissions.insert(QStringLiteral("receipt-1"),
                                        ReceiptAdmission{.originStation = QStringLiteral("Desk"),
                                                         .originDeviceId = QUuid(QStringLiteral("1A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D")),
                                                         .bodySHA256 = QString(64, u'f')});
        ReceiptAdmission bareAdmission;
        // The digest is set even here because the reader refuses an admission without one.
        bareAdmission.bodySHA256 = QString(64, u'0');
        outbox.receiptAdmissions.insert(QStringLiteral("receipt-2"), bareAdmission);
        outbox.titles.insert(kUpperUuid.toLower(), QStringLiteral("Standup notes"));
        // The key is no UUID and keeps its capital letter, and the empty title has to survive as
        // an entry of its own.
        outbox.titles.insert(QStringLiteral("Rec-1"), QString());
        // The space and the accented letter force the URL to be percent-encoded when written.
        outbox.deletions.insert(QStringLiteral("rec-2"), DeletionIntent{.audioURL = QUrl::fromLocalFile(QStringLiteral("/tmp/a b é.wav"))});
        outbox.deletions.insert(QStringLiteral("rec-3"), DeletionIntent{});
        return outbox;
    }

    // The order of these three members matters: `folder` is made from `home` and `document` from
    // `folder`, and members are initialised in the order of their declaration.
    TemporaryHome home;
    QString folder = home.filePath(QStringLiteral("hosted-state/account"));
    HostedOutboxDocument document{folder};
};

// "deletions" with `count` entries under distinct non-UUID keys.
QByteArray hostedOutboxWithDeletions(int count)
{
    QByteArray entries;
    // A count of 2 gives {"deletions":{"r0":{},"r1":{}}}; the comma is put before every entry but
    // the first.
    for (int index = 0; index < count; ++index)
        entries += (index ? "," : "") + QByteArray("\"r") + QByteArray::number(index) + "\":{}";
    // The text ends in exactly two closing braces, which a caller can chop off to append further
    // entries.
    return "{\"deletions\":{" + entries + "}}";
}

// Each row is written as raw bytes and read once. The outcome is an outbox, a ProductError with
// its text, or a JsonError, and in each case the file must still hold the same bytes.
TEST_F(HostedOutboxDocumentTest, TheReaderTakesWhatDecodesAndRefusesTheRestLeavingTheFileAsItWas)
{
    const std::string conflict = "Conflicting pending changes refer to the same recording. The saved queue was preserved.";
    const std::string limit = "The pending deletion queue exceeds this app's limit.";
    // The smallest receipt the rows use; one row swaps its delivery for a word the reader does not
    // know.
    const QByteArray receipt = R"({"id":"r1","destination":"Editor","text":"","createdAt":10.5,"delivery":"attempted"})";
    // A row sets `check` when the file should be read, or one of the two error members when it
    // should be refused.
    struct Row {
        const char *name;
        QByteArray file;
        std::function<void(const Outbox &)> check{}; // when read
        std::string productError{};                   // when refused with a ProductError
        bool jsonError = false;
    };
    const Row rows[] = {
        {"an empty object", "{}", [](const Outbox &outbox) { EXPECT_EQ(outbox, Outbox{}); }},
        {"every member null", R"({"receipts":null,"receiptAdmissions":null,"titles":null,"deletions":null,"other":1})",
         [](const Outbox &outbox) { EXPECT_EQ(outbox, Outbox{}); }},
        {"1000 deletions", hostedOutboxWithDeletions(1000), [](const Outbox &outbox) { EXPECT_EQ(outbox.deletions.size(), 1000); }},
        {"1001 deletions", hostedOutboxWithDeletions(1001), {}, limit},
        {"1001 deletions that merge to 1000",
         hostedOutboxWithDeletions(1000).chopped(2) + ",\"" + kUpperUuid.toLatin1() + "\":{},\"" + kUpperUuid.toLower().toLatin1()
             + "\":{}}}",
         {}, limit},
        {"one UUID in two cases with one title",
         "{\"titles\":{\"" + kUpperUuid.toLatin1() + "\":\"A\",\"" + kUpperUuid.toLower().toLatin1() + "\":\"A\"}}",
         [](const Outbox &outbox) {
             // Two spellings with the same value merge into one entry under the lower-case key.
             // With different values neither can be preferred, so the following row expects a
             // refusal.
             EXPECT_EQ(outbox.titles, (QMap<QString, QString>{{kUpperUuid.toLower(), QStringLiteral("A")}}));
         }},
        {"one UUID in two cases with two titles",
         "{\"titles\":{\"" + kUpperUuid.toLatin1() + "\":\"A\",\"" + kUpperUuid.toLower().toLatin1() + "\":\"B\"}}", {}, conflict},
        {"one UUID in two cases with two admissions",
         "{\"receiptAdmissions\":{\"" + kUpperUuid.toLatin1() + "\":{\"bodySHA256\":\"a\"},\"" + kUpperUuid.toLower().toLatin1()
             + "\":{\"bodySHA256\":\"a\",\"originStation\":\"Desk\"}}}",
         {}, conflict},
        {"other keys differing in case", R"({"titles":{"Rec-1":"A","rec-1":"B"}})",
         [](const Outbox &outbox) { EXPECT_EQ(outbox.titles.size(), 2); }},
        {"a receipt without a recording", "{\"receipts\":[" + receipt + "]}",
         [](const Outbox &outbox) {
             // The ASSERT leaves the lambda before the lines below index into an empty list.
             ASSERT_EQ(outbox.receipts.size(), 1);
             EXPECT_EQ(outbox.receipts[0].recordingID, std::nullopt);
             EXPECT_EQ(outbox.receipts[0].createdAt.secondsSinceReferenceDate, 10.5);
         }},
        {"the same receipt twice", "{\"receipts\":[" + receipt + "," + receipt + "]}",
         [](const Outbox &outbox) { EXPECT_EQ(outbox.receipts.size(), 2); }},
        {"a receipt \"sent\"", "{\"receipts\":[" + QByteArray(receipt).replace("attempted", "sent") + "]}", {}, {}, true},
        {"an admission in either device case",
         R"({"receiptAdmissions":{"r1":{"bodySHA256":"a","originDeviceId":"0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d"}}})",
         [](const Outbox &outbox) {
             // Compared as QUuid values, so the lower-case text in the file equals the upper-case
             // text here.
             EXPECT_EQ(outbox.receiptAdmissions.value(QStringLiteral("r1")).originDeviceId,
                       QUuid(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D")));
         }},
        {"an admission without its digest", R"({"receiptAdmissions":{"r1":{}}})", {}, {}, true},
        {"an audio URL that is no URL", R"({"deletions":{"r1":{"audioURL":"::not a url"}}})", {}, {}, true},
        {"a relative audio URL", R"({"deletions":{"r1":{"audioURL":"recording.wav"}}})", {}, {}, true},
        {"an audio URL of null", R"({"deletions":{"r1":{"audioURL":null}}})",
         [](const Outbox &outbox) { EXPECT_EQ(outbox.deletions.value(QStringLiteral("r1")).audioURL, std::nullopt); }},
        {"a title that is no string", R"({"titles":{"r1":1}})", {}, {}, true},
        {"an array", "[]", {}, {}, true},
        {"no JSON", "receipts", {}, {}, true},
    };
    for (const Row &row : rows) {
        writeFile(row.file);
        std::optional<Outbox> read;
        std::string productError;
        bool jsonError = false;
        // The two expected kinds of error are told apart here; an exception of another type leaves
        // the test and fails it.
        try {
            read = document.read();
        } catch (const ProductError &error) {
            productError = error.description().toStdString();
        } catch (const JsonError &) {
            jsonError = true;
        }
        // Both errors are checked for every row, so a row that should be read fails here if the
        // reader throws.
        EXPECT_EQ(productError, row.productError) << row.name;
        EXPECT_EQ(jsonError, row.jsonError) << row.name;
        if (row.check) {
            EXPECT_TRUE(read) << row.name;
            if (read)
                row.check(*read);
        }
        // Holds for accepted files too: merging two spellings of a key happens in memory and is
        // not written back by reading.
        EXPECT_EQ(fileBytes(), row.file) << row.name;
    }
}

// A missing file is the normal first start and reads as empty. Something that exists but cannot be
// taken as the document must fail instead, or a later save could replace it with an empty queue.
TEST_F(HostedOutboxDocumentTest, NoFileIsAnEmptyOutboxAndWhatIsNoReadableFileFailsUntouched)
{
    EXPECT_EQ(document.read(), Outbox{});
    // Reading must not create the folder as a side effect.
    EXPECT_FALSE(QFileInfo::exists(folder));

    // The POSIX calls below need the name as encoded bytes, and the array has to outlive each
    // constData() pointer taken from it.
    const QByteArray path = QFile::encodeName(document.path());
    const QString target = home.filePath(QStringLiteral("elsewhere.json"));
    struct Row {
        const char *name;
        // `make` puts the object at the document's path and `remove` clears it again, since every
        // row uses that same path.
        std::function<void()> make;
        std::function<void()> remove;
        bool productError;
    };
    const Row rows[] = {
        {"a file past the cap",
         [&] {
             writeFile("{}");
             // Truncating to a greater length extends the two-byte file to one byte past the cap
             // without writing that much data, so its size alone is what decides.
             ASSERT_EQ(::truncate(path.constData(), HostedOutboxDocument::maximumBytes + 1), 0);
         },
         [&] { QFile::remove(document.path()); }, true},
        {"a symbolic link",
         [&] {
             QFile linked(target);
             // The target holds a valid document, so a refusal can only come from the link and not
             // from the content.
             ASSERT_TRUE(linked.open(QIODevice::WriteOnly));
             linked.write("{}");
             linked.close();
             QDir().mkpath(folder);
             ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), path.constData()), 0);
         },
         [&] { QFile::remove(document.path()); }, false},
        {"a FIFO",
         [&] {
             QDir().mkpath(folder);
             // A plain blocking open of a FIFO for reading waits for a writer. None comes here, so
             // a reader that opened it that way would hang instead of throwing.
             ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
         },
         [&] { QFile::remove(document.path()); }, false},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(document.path())); }, [&] { QDir().rmdir(document.path()); }, false},
    };
    for (const Row &row : rows) {
        row.make();
        struct stat before{};
        // lstat describes the entry itself; stat would follow the symbolic link and describe its
        // target.
        ASSERT_EQ(::lstat(path.constData(), &before), 0) << row.name;
        if (row.productError) {
            EXPECT_THROW(document.read(), ProductError) << row.name;
        } else {
            EXPECT_THROW(document.read(), FileError) << row.name;
        }
        struct stat after{};
        ASSERT_EQ(::lstat(path.constData(), &after), 0) << row.name;
        // st_mode holds the file type as well as the permissions, so a link or FIFO replaced by a
        // regular file would show here.
        EXPECT_EQ(after.st_mode, before.st_mode) << row.name;
        EXPECT_EQ(after.st_size, before.st_size) << row.name;
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << row.name;
        row.remove();
    }
}

// Covers the text of an empty document and the modes of what the writer creates, as against a
// folder it finds.
TEST_F(HostedOutboxDocumentTest, AnEmptyOutboxIsOneCompactLineInAPrivateFileOfANewPrivateFolder)
{
    // Under this mask the usual creation modes would come out as 0644 and 0755, so 0600 and 0700
    // below must come from the writer itself.
    const ScopedUmask umask(022);
    document.persistOutbox(Outbox{});
    // Empty members are written out and not omitted, with the keys in alphabetical order and no
    // newline at the end.
    EXPECT_EQ(fileBytes(), R"({"deletions":{},"receiptAdmissions":{},"receipts":[],"titles":{}})");
    EXPECT_EQ(fileMode(document.path()), 0600);
    EXPECT_EQ(fileMode(folder), 0700);
    EXPECT_TRUE(temporaryFiles().isEmpty());

    // An existing folder keeps its mode.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
    // 0750 is neither what the writer gives a new folder nor what the mask would leave, so a reset
    // of the mode would be seen.
    document.persistOutbox(Outbox{});
    EXPECT_EQ(fileMode(folder), 0750);
}

TEST_F(HostedOutboxDocumentTest, ARoundTripKeepsEveryFieldAndBothDeviceKeySpellings)
{
    const Outbox written = populated();
    document.persistOutbox(written);
    EXPECT_EQ(document.read(), written);
    const QByteArray bytes = fileBytes();
    // The receipt's text does contain a newline, but JSON escapes it; a raw one would mean the
    // document is not a single line.
    EXPECT_FALSE(bytes.contains('\n'));
    // Receipts spell the key with "ID" and admissions with "Id". Both are part of the format, and
    // making them alike would leave stored documents unreadable in one place.
    EXPECT_TRUE(bytes.contains(R"("originDeviceID":"0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D")"));
    EXPECT_TRUE(bytes.contains(R"("originDeviceId":"1A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D")"));
    // The space becomes %20 and the accented letter its two UTF-8 bytes, %C3%A9.
    EXPECT_TRUE(bytes.contains(R"("audioURL":"file:///tmp/a%20b%20%C3%A9.wav")"));
    // An absent optional is left out instead of being written as null.
    EXPECT_FALSE(bytes.contains("null"));
    // Parsed separately from the document's reader, so an error made alike in writing and reading
    // the date cannot cancel itself out.
    const QJsonObject receipt = json::parseObject(bytes)[QStringLiteral("receipts")].toArray()[0].toObject();
    EXPECT_EQ(receipt[QStringLiteral("createdAt")].toDouble(), 812'345'678.123456789);
}

// Two failures are provoked, one at the creation of the temporary file and one at the rename. Each
// must be reported with its step and leave what stood at the path as it was.
TEST_F(HostedOutboxDocumentTest, AWriteThatFailsBeforeTheRenameThrowsAndKeepsTheOldDocument)
{
    document.persistOutbox(Outbox{});
    const QByteArray old = fileBytes();

    // A link planted at the temporary name is never followed.
    const QString victim = home.filePath(QStringLiteral("victim"));
    // The suffix is fixed so that the test knows the temporary name in advance and can occupy it.
    document.writer().uniqueSuffix = [] { return QStringLiteral("PLANTED"); };
    // The link's target does not exist, so a writer that followed the link would create it, and
    // the check on `victim` below would see that.
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                        QFile::encodeName(folder + QStringLiteral("/.hosted-outbox-PLANTED")).constData()),
              0);
    try {
        document.persistOutbox(populated());
        ADD_FAILURE() << "the write through a planted link succeeded";
    } catch (const StepwiseAtomicWriter::Failure &failure) {
        // Failing at creation means that no byte of the new outbox was written anywhere.
        EXPECT_EQ(failure.step(), StepwiseAtomicWriter::Step::create);
    }
    EXPECT_EQ(fileBytes(), old);
    EXPECT_FALSE(QFileInfo::exists(victim));
    QFile::remove(folder + QStringLiteral("/.hosted-outbox-PLANTED"));

    // A rename that fails: a folder in the document's place.
    HostedOutboxDocument blocked(home.filePath(QStringLiteral("blocked")));
    // A regular file cannot be renamed over a folder, so everything succeeds up to the rename. The
    // inner folder later shows that the obstacle was not cleared away.
    ASSERT_TRUE(QDir().mkpath(blocked.path() + QStringLiteral("/inside")));
    try {
        blocked.persistOutbox(populated());
        ADD_FAILURE() << "the rename over a folder succeeded";
    } catch (const StepwiseAtomicWriter::Failure &failure) {
        EXPECT_EQ(failure.step(), StepwiseAtomicWriter::Step::rename);
    }
    EXPECT_TRUE(QFileInfo(blocked.path() + QStringLiteral("/inside")).isDir());
    // A failed rename must also take its temporary file with it; this repeats the filter of
    // temporaryFiles() for the other folder.
    EXPECT_TRUE(QDir(home.filePath(QStringLiteral("blocked")))
                    .entryList({QStringLiteral(".hosted-outbox-*")}, QDir::AllEntries | QDir::Hidden | QDir::System)
                    .isEmpty());
}

// Once the rename is done the new document is in place. An exception then would tell the caller
// that nothing was saved, which is false, so the failure goes to the log only.
TEST_F(HostedOutboxDocumentTest, AFailureAfterTheRenameIsLoggedAndTheWriteStands)
{
    document.persistOutbox(Outbox{});
    const Outbox written = populated();
    int calls = 0;
    QByteArray seenByHook;
    document.beforeOutboxDirectorySync = [&] {
        ++calls;
        // Reading the file inside the hook fixes the moment: it already holds the new bytes, so
        // the hook runs after the rename.
        seenByHook = fileBytes();
        throw std::runtime_error("the hook failed");
    };
    // Set up before the write, so that the warning is caught as it is logged.
    const LoggedWarnings warnings(QStringLiteral("Hosted outbox:"));
    EXPECT_NO_THROW(document.persistOutbox(written));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenByHook, written.encoded());
    EXPECT_EQ(document.read(), written);
    EXPECT_TRUE(temporaryFiles().isEmpty());
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_TRUE(warnings.lines()[0].contains(QStringLiteral("the hook failed")));
}

// The writer process cycles through outboxes that this test can build as well. After a kill the
// file must equal one of them in full.
TEST_F(HostedOutboxDocumentTest, AWriterKilledAtAnyInstantLeavesOneOfItsOutboxesWhole)
{
    // Built with the same outboxOfTurn that names the writer's turns, so these are the only
    // contents allowed.
    QList<Outbox> written;
    for (std::size_t turn = 0; turn < kOutboxTurnSizes.size(); ++turn)
        written.append(outboxOfTurn(turn));
    // The folder is not cleaned between runs, so later runs also start among whatever earlier
    // kills left there.
    for (int run = 0; run < 20; ++run) {
        // bounded(12) yields 0 to 11, so the kill comes after 1 to 12 writes and at a different
        // point from run to run.
        const int writesBeforeKill = 1 + int(QRandomGenerator::global()->bounded(12));
        ASSERT_TRUE(killWriterMidWrite(QStringLiteral(QUORVANTIS_OUTBOX_WRITER), {folder}, writesBeforeKill));

        // Temporary files a killed write left behind are never read.
        const Outbox left = document.read();
        // The whole value is compared: a document cut short or mixed from two turns would match
        // none of them.
        EXPECT_TRUE(written.contains(left)) << "run " << run << ", " << left.deletions.size() << " deletions, "
                                            << left.receipts.size() << " receipts";
    }
}

} // namespace hosted_outbox_document_test
