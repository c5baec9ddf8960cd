// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/driver/LibraryArchive.h>
#include <QuorvantisProduct/driver/LibraryEntryReader.h>

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/support/FileModes.h>
#include <tests/support/ThrownError.h>
#include <tests/QuorvantisProduct/JournalTestSupport.h>
#include <tests/QuorvantisProduct/LargeLibrary.h>
#include <tests/doubles/library-writer/AlternatingLibraries.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

namespace {

// Pins down how the Library is stored: which documents are read, with which sentence others are
// refused, and which bytes a write produces. Expected results come from a second route through
// Qt's JSON classes, one helper for encoding and one for reading, against which the Library's own
// writer and reader are measured. The fixture gives each test a temporary home where the Library
// folder does not exist until a test or a write creates it. The last tests turn to folder modes,
// failed writes, the size cap and a writer killed at work.
const QByteArray kEntry = R"({"id":"E1","title":"Notes","createdAt":786000000.5,"duration":2.5,"segments":[],"isSaved":true,"transcriptionState":"pending"})";
const QByteArray kReceipt = R"({"id":"P1","destination":"Editor","text":"Hi","createdAt":786000001,"delivery":"confirmed"})";

// The encoding the Library file had before it was written in one pass: Qt's compact JSON of each
// element's toJson(), the two lists joined by hand to keep the recordings first. What is written
// now must be these very bytes, so that any earlier build reads it as it always did, except that
// U+FEFF is escaped: raw at the start of a text, Qt's reader drops it.
QByteArray qtEncoding(const LibraryArchive &archive)
{
    QJsonArray recordings;
    for (const RecordingItem &item : archive.recordings)
        recordings.append(item.toJson());
    QJsonArray receipts;
    for (const PasteReceipt &receipt : archive.receipts)
        receipts.append(receipt.toJson());
    // QJsonObject keeps its keys sorted, which would put receipts before recordings, so the outer
    // object is joined as text.
    QByteArray encoding = "{\"recordings\":" + QJsonDocument(recordings).toJson(QJsonDocument::Compact)
        + ",\"receipts\":" + QJsonDocument(receipts).toJson(QJsonDocument::Compact) + '}';
    // The three UTF-8 bytes EF BB BF become the six ASCII characters of the escape. No other
    // character or neighbouring pair of characters yields these bytes in valid UTF-8, so nothing
    // else is touched.
    return encoding.replace("\xEF\xBB\xBF", "\\ufeff");
}

// Builds a text from single UTF-16 units without checking them, so it can hold halves of surrogate
// pairs, which a well-formed literal cannot.
QString units(std::initializer_list<char16_t> codeUnits)
{
    QString text;
    for (const char16_t unit : codeUnits)
        text.append(QChar(unit));
    return text;
}

RecordingItem bareEntry(const QString &id)
{
    return RecordingItem{
        .id = id, .title = QStringLiteral("Notes"), .createdAt = {786000000.5}, .duration = 2.5, .segments = {}};
}

// Sets the optional members on top of bareEntry; a new optional member belongs here too, or the
// encoding cases would not cover it when set.
RecordingItem fullEntry(const QString &id)
{
    RecordingItem item = bareEntry(id);
    item.segments = {TranscriptSegment{.id = QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")),
                                       .start = 1.25,
                                       .text = QStringLiteral("Hello there.")}};
    // The space, the umlauts and above all the # need percent-encoding in a URL: a bare # would
    // start a fragment and cut the file name short.
    item.audioURL = QUrl::fromLocalFile(QStringLiteral("/home/user/Library audio/Grüße #1.wav"));
    item.rawText = QStringLiteral("hello there");
    item.isSaved = true;
    item.transcriptionState = RecordingTranscriptionState::complete;
    item.hostedTranscriptLimit = 1800;
    item.originStation = QStringLiteral("my host");
    item.originDeviceID = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    item.previousTranscripts = QStringList{QStringLiteral("first"), QStringLiteral("second")};
    return item;
}

PasteReceipt bareReceipt(const QString &id)
{
    return PasteReceipt{.id = id, .destination = QStringLiteral("Editor"), .text = QStringLiteral("Hi"),
                        .createdAt = {786000001}, .delivery = PasteDelivery::attempted};
}

PasteReceipt fullReceipt(const QString &id)
{
    PasteReceipt receipt = bareReceipt(id);
    receipt.recordingID = QStringLiteral("E1");
    receipt.bundleIdentifier = QStringLiteral("org.example.editor");
    receipt.context = QStringLiteral("Message field");
    receipt.delivery = PasteDelivery::confirmed;
    receipt.submission = PasteSubmission{RecordingSubmitKey::commandEnter, RecordingSubmissionOutcome::keyPosted};
    receipt.originStation = QStringLiteral("my_host");
    receipt.originDeviceID = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    return receipt;
}

std::vector<std::pair<const char *, LibraryArchive>> encodingCases()
{
    std::vector<std::pair<const char *, LibraryArchive>> cases;
    cases.emplace_back("an empty Library", LibraryArchive());
    cases.emplace_back("no optional field", LibraryArchive{{bareEntry("E1")}, {bareReceipt("P1")}});
    cases.emplace_back("every optional field", LibraryArchive{{fullEntry("E1")}, {fullReceipt("P1")}});

    // Set but empty is not the same as absent: rawText here holds an empty text and
    // hostedTranscriptLimit holds 0, and neither may be lost as if it had no value when the
    // archive is written and read back.
    RecordingItem emptyOptionals = bareEntry(QString());
    emptyOptionals.title.clear();
    emptyOptionals.segments = {TranscriptSegment{}};
    emptyOptionals.rawText = QString();
    emptyOptionals.previousTranscripts = QStringList();
    emptyOptionals.originStation = QString();
    emptyOptionals.hostedTranscriptLimit = 0;
    PasteReceipt emptyReceipt = bareReceipt(QString());
    emptyReceipt.text.clear();
    emptyReceipt.recordingID = QString();
    emptyReceipt.context = QString();
    cases.emplace_back("empty texts and lists", LibraryArchive{{emptyOptionals}, {emptyReceipt}});

    // Control characters, quotes and backslashes, U+0000, the separators U+2028 and U+2029, U+FEFF
    // and unpaired surrogates. The a between D800 and DC00 keeps them from joining into one valid
    // character, and DBFF at the end stays unpaired also when foreign is appended, as that begins
    // with G.
    const QString escaped = QStringLiteral("\"quoted\" back\\slash /slash \b\f\n\r\t\x01\x1f\x7f")
        + QChar(u'\0') + units({0x2028, 0x2029, 0xFEFF, 0xD800, u'a', 0xDC00, 0xDBFF});
    const QString foreign = QStringLiteral("Grüße, 中文の会議, Ελληνικά, 😀🇩🇪");
    RecordingItem texts = fullEntry(foreign);
    texts.title = escaped;
    texts.segments.append(TranscriptSegment{.id = QUuid::createUuid(), .start = 2, .text = foreign + escaped});
    texts.rawText = escaped;
    texts.originStation = foreign;
    texts.previousTranscripts = QStringList{escaped, foreign};
    PasteReceipt pastedTexts = fullReceipt(escaped);
    pastedTexts.destination = foreign;
    pastedTexts.text = escaped + foreign;
    pastedTexts.context = escaped;
    cases.emplace_back("non-ASCII and escaped texts", LibraryArchive{{texts}, {pastedTexts}});

    QList<RecordingItem> numbers;
    // Covers zero of both signs, a fraction with no exact decimal form, whole numbers on both
    // sides of 2^53 (about 9.007e15, so 4.6e15 lies below and 9.1e15 above), values large or small
    // enough for an exponent, and 5e-324, the smallest positive double.
    const std::vector<double> forms{0, -0.0, 1, 786000000, -786000000.25, 1.0 / 3, 1e-7, 4600000000000000,
                                    9.1e15, 123456789012345678.0, 1e21, 5e-324};
    for (const double number : forms) {
        RecordingItem item = fullEntry(QStringLiteral("N%1").arg(numbers.size()));
        item.createdAt = {number};
        // The duration takes the amount without its sign, so -786000000.25 gives a duration of
        // 786000000.25, while the start, the date and the limit keep the sign.
        item.duration = std::abs(number);
        item.segments.front().start = number;
        item.hostedTranscriptLimit = number;
        numbers.append(item);
    }
    cases.emplace_back("numbers in every form", LibraryArchive{numbers, {}});

    LibraryArchive states;
    for (const RecordingTranscriptionState state : {RecordingTranscriptionState::pending, RecordingTranscriptionState::failed,
                                                    RecordingTranscriptionState::interrupted}) {
        RecordingItem item = fullEntry(toString(state));
        item.transcriptionState = state;
        states.recordings.append(item);
    }
    for (const PasteDelivery delivery : allPasteDeliveries()) {
        PasteReceipt receipt = fullReceipt(toString(delivery));
        receipt.delivery = delivery;
        receipt.submission.reset();
        states.receipts.append(receipt);
    }
    for (const RecordingSubmissionOutcome outcome :
         {RecordingSubmissionOutcome::skippedUnverified, RecordingSubmissionOutcome::skippedTargetChanged,
          RecordingSubmissionOutcome::cancelled, RecordingSubmissionOutcome::failed}) {
        PasteReceipt receipt = fullReceipt(toString(outcome));
        receipt.submission = PasteSubmission{RecordingSubmitKey::enter, outcome};
        states.receipts.append(receipt);
    }
    cases.emplace_back("every state, delivery and submission", states);

    // Several times the writer's buffer: the file is written in pieces.
    LibraryArchive large;
    for (int index = 0; index < 3000; ++index) {
        RecordingItem item = fullEntry(QStringLiteral("L%1").arg(index));
        // Lengths run from 500 to 506 units and letters from a to z, so entries differ in size and
        // the ends of the write buffer fall at changing places in them. Entry 27, for instance,
        // starts with 506 times b.
        item.segments.front().text = QString(500 + index % 7, QChar(u'a' + index % 26)) + foreign + escaped;
        large.recordings.append(item);
    }
    large.receipts = {fullReceipt("P1"), bareReceipt("P2")};
    cases.emplace_back("a Library larger than the write buffer", large);
    return cases;
}

// The home is new for each test, as googletest builds a new fixture object each time. Writes
// within a test replace the same one file, so loops over cases need no clean-up between them.
class LibraryArchiveTest : public ::testing::Test {
protected:
    QString folder() const { return home.filePath(QStringLiteral("Library")); }
    QString file() const { return LibraryArchive::filePath(folder()); }

    void store(const QByteArray &bytes)
    {
        QDir().mkpath(folder());
        writeFile(file(), bytes);
    }

    TemporaryHome home;
};

// No file gives an empty optional, which is different from a Library with two empty lists, and
// reading must not create the folder as a side effect.
TEST_F(LibraryArchiveTest, NoFileReadsAsNothingAndCreatesNothing)
{
    EXPECT_FALSE(LibraryArchive::read(folder()));
    EXPECT_FALSE(pathExists(folder()));
}

// Refused with the sentence of the first rule broken, the whole document's form first, then the
// recordings (every element an object, then each entry's own rules in order), then the receipts.
TEST_F(LibraryArchiveTest, AFileThatBreaksARuleIsRefusedWithItsSentenceAndLeftAlone)
{
    const QByteArray lostReceipt = QByteArray(kReceipt).replace("confirmed", "lost");
    // The entry with nothing but an id lacks title, createdAt and duration as well; the sentence
    // names segments, so that is the rule reported first. A list that is null counts as missing,
    // while one of another type gets a sentence of its own.
    const std::vector<std::tuple<const char *, QByteArray, QString>> cases{
        {"no receipts", "{\"recordings\":[]}", QStringLiteral("\"receipts\" is missing")},
        {"no recordings", "{\"receipts\":[]}", QStringLiteral("\"recordings\" is missing")},
        {"null receipts", "{\"recordings\":[],\"receipts\":null}", QStringLiteral("\"receipts\" is missing")},
        {"receipts of another type", "{\"recordings\":[],\"receipts\":{}}", QStringLiteral("\"receipts\" is not a list")},
        {"an entry that fails its rules", "{\"recordings\":[{\"id\":\"E1\"}],\"receipts\":[]}",
         QStringLiteral("\"segments\" is missing")},
        {"an entry that fails its rules before one that is not an object",
         "{\"recordings\":[{\"id\":\"E1\"}," + kEntry + ",7],\"receipts\":[]}",
         QStringLiteral("\"recordings\" is not a list of objects")},
        {"an entry that fails its rules before a broken number further on",
         "{\"recordings\":[{\"id\":\"E1\"}],\"receipts\":[{\"a\":1e}]}", QStringLiteral("illegal number")},
        {"a receipt that fails its rules written before an entry that fails its",
         "{\"receipts\":[" + lostReceipt + "],\"recordings\":[{\"id\":\"E1\"}]}", QStringLiteral("\"segments\" is missing")},
        {"a receipt with an unknown delivery", "{\"recordings\":[],\"receipts\":[" + lostReceipt + "]}",
         QStringLiteral("\"delivery\" holds the unknown value \"lost\"")},
        {"not an object", "[]", QStringLiteral("an object was expected")},
        {"not JSON", "{\"recordings\":", QStringLiteral("illegal value")},
    };
    for (const auto &[name, bytes, reason] : cases) {
        SCOPED_TRACE(name);
        store(bytes);
        EXPECT_EQ(thrownDescription([&] { LibraryArchive::read(folder()); }),
                  QStringLiteral("The data is not valid: %1.").arg(reason));
        EXPECT_EQ(fileBytes(file()), bytes);
    }
}

TEST_F(LibraryArchiveTest, ReadsBothListsAndIgnoresOtherMembers)
{
    // Receipts come first and version is unknown, so the reader may depend neither on the order
    // the writer uses nor on knowing the members.
    store("{\"receipts\":[" + kReceipt + "],\"version\":3,\"recordings\":[" + kEntry + "]}");

    const auto archive = LibraryArchive::read(folder());

    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->recordings.size(), 1);
    EXPECT_EQ(archive->recordings.front().id, QStringLiteral("E1"));
    EXPECT_EQ(archive->recordings.front().transcriptionState, RecordingTranscriptionState::pending);
    ASSERT_EQ(archive->receipts.size(), 1);
    EXPECT_EQ(archive->receipts.front().delivery, PasteDelivery::confirmed);

    store("{\"recordings\":[],\"receipts\":[]}");
    // Two empty lists give an optional that holds an empty archive; an empty optional would not
    // compare equal.
    EXPECT_EQ(LibraryArchive::read(folder()), LibraryArchive());

    // A list given twice: the last one counts, as Qt reads it, whatever the first one holds.
    store("{\"recordings\":[{\"id\":\"E0\"},7],\"receipts\":[],\"recordings\":[" + kEntry + "]}");
    const auto last = LibraryArchive::read(folder());
    ASSERT_TRUE(last);
    ASSERT_EQ(last->recordings.size(), 1);
    EXPECT_EQ(last->recordings.front().id, QStringLiteral("E1"));
}

// An editor that saves UTF-8 with a byte-order mark leaves a Library that opens as before.
TEST_F(LibraryArchiveTest, AFileThatStartsWithAByteOrderMarkReads)
{
    store("\xEF\xBB\xBF{\"recordings\":[" + kEntry + "],\"receipts\":[" + kReceipt + "]}");

    const auto archive = LibraryArchive::read(folder());

    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->recordings.size(), 1);
    EXPECT_EQ(archive->recordings.front().id, QStringLiteral("E1"));
    EXPECT_EQ(archive->receipts.size(), 1);
}

TEST_F(LibraryArchiveTest, WritesCompactRecordingsBeforeReceiptsAndReadsItBack)
{
    // Under this umask plain creation would give 0755 and 0644, so the modes 0700 and 0600 checked
    // below have to be set by the write itself.
    const ScopedUmask umask(022);
    LibraryArchive archive;
    archive.recordings.append(RecordingItem::fromJson(json::parseObject(kEntry)));
    archive.receipts.append(PasteReceipt::fromJson(json::parseObject(kReceipt)));

    archive.write(folder());

    const QByteArray written = fileBytes(file());
    EXPECT_TRUE(written.startsWith("{\"recordings\":[{"));
    EXPECT_TRUE(written.contains("],\"receipts\":[{"));
    EXPECT_FALSE(written.contains('\n'));
    EXPECT_TRUE(written.contains("\"createdAt\":786000000.5"));
    EXPECT_EQ(fileMode(folder()), 0700);
    EXPECT_EQ(fileMode(file()), 0600);
    EXPECT_EQ(LibraryArchive::read(folder()), archive);
}

TEST_F(LibraryArchiveTest, WritesTheBytesOfQtsEncodingAndReadsThemBack)
{
    for (const auto &[name, archive] : encodingCases()) {
        SCOPED_TRACE(name);
        archive.write(folder());
        // Reading back alone is not enough: a writer and a reader that changed together would
        // still agree, while older files would no longer match.
        EXPECT_EQ(fileBytes(file()), qtEncoding(archive));
        EXPECT_EQ(LibraryArchive::read(folder()), archive);
    }
}

// U+FEFF is a character of the text wherever it stands: first, inside or last in a title, a
// transcript and a pasted text, it is there after every save and reload, also in a file an
// earlier build wrote with it raw.
TEST_F(LibraryArchiveTest, AByteOrderMarkAnywhereInATextSurvivesEverySaveAndReload)
{
    const QString mark(QChar::ByteOrderMark);
    const std::pair<const char *, QString> places[] = {
        {"first", mark + QStringLiteral("Call notes")},
        {"inside", QStringLiteral("Call") + mark + QStringLiteral(" notes")},
        {"last", QStringLiteral("Call notes") + mark},
        {"alone", mark},
        {"everywhere", mark + QStringLiteral("Call") + mark + QStringLiteral("\n") + mark + QStringLiteral("notes") + mark},
    };
    for (const auto &[name, text] : places) {
        SCOPED_TRACE(name);
        RecordingItem item = fullEntry(QStringLiteral("E1"));
        item.title = text;
        item.segments.front().text = text;
        item.rawText = text;
        PasteReceipt receipt = fullReceipt(QStringLiteral("P1"));
        receipt.text = text;
        receipt.context = text;
        const LibraryArchive archive{{item}, {receipt}};

        archive.write(folder());
        // Each round writes what the last read gave, not the archive it started from, so a mark
        // lost in one pass could not come back in the next.
        for (int round = 0; round < 3; ++round) {
            const std::optional<LibraryArchive> reread = LibraryArchive::read(folder());
            ASSERT_TRUE(reread);
            EXPECT_EQ(*reread, archive) << "after save " << round + 1;
            reread->write(folder());
        }
        EXPECT_FALSE(fileBytes(file()).contains("\xEF\xBB\xBF"));

        // Raw, as an earlier build wrote it (Qt's compact JSON).
        store(QByteArray(fileBytes(file())).replace("\\ufeff", "\xEF\xBB\xBF"));
        EXPECT_EQ(LibraryArchive::read(folder()), archive);
    }
}

// The member "recordings" of a document, with `entries` as its texts; a document of `members`.
QByteArray recordingsMember(const QList<QByteArray> &entries)
{
    return "\"recordings\":[" + QByteArrayList(entries).join(',') + ']';
}

QByteArray document(const QByteArrayList &members)
{
    // Joined as text so that a case can choose the order of members or give one twice; a
    // QJsonObject sorts its keys and holds each just once.
    return '{' + members.join(',') + '}';
}

// What a document reads as through Qt's JSON form, element by element: the Library, or the sentence
// of the first rule broken (the document's form, then each recording in turn, then each receipt).
std::variant<LibraryArchive, QString> qtFormReading(const QByteArray &bytes)
{
    const QString recordings = QStringLiteral("recordings");
    const QString receipts = QStringLiteral("receipts");
    try {
        // Parsing comes first and covers the whole document, so a syntax error anywhere is
        // reported before a rule that an earlier entry breaks. requireObjectElements then looks at
        // the whole list before the loop reads its first entry: with a broken entry at 100 and a 7
        // at the end, the 7 decides.
        const QJsonObject root = json::parseObject(bytes);
        LibraryArchive archive;
        for (const QJsonObject &element : json::requireObjectElements(json::requireArray(root, recordings), recordings))
            archive.recordings.append(RecordingItem::fromJson(element));
        for (const QJsonObject &element : json::requireObjectElements(json::requireArray(root, receipts), receipts))
            archive.receipts.append(PasteReceipt::fromJson(element));
        return archive;
    } catch (const JsonError &error) {
        return error.description();
    }
}

std::variant<LibraryArchive, QString> libraryReading(const QByteArray &bytes)
{
    try {
        return LibraryArchive::fromJson(bytes);
    } catch (const JsonError &error) {
        return error.description();
    }
}

// A Library of many recordings is read in runs on several threads while the document is checked:
// it reads as the whole document does through Qt's form, and is refused with the same sentence,
// the first rule broken in document order, whichever run broke it and whatever the others read.
TEST_F(LibraryArchiveTest, ALibraryReadInRunsReadsAndIsRefusedAsTheWholeDocumentIs)
{
    LibraryArchive library = largeLibrary(900, ReferenceDate {786000000});
    // Puts escaped quotes, a newline and characters of several bytes near the start, so that an
    // escaped quote inside a text must not be taken for its end.
    library.recordings[5] = fullEntry(QStringLiteral("Grüße \"😀\"\n"));
    QList<QByteArray> entries;
    for (const RecordingItem &item : library.recordings)
        entries.append(QJsonDocument(item.toJson()).toJson(QJsonDocument::Compact));
    const auto with = [&entries](std::initializer_list<std::pair<qsizetype, QByteArray>> changes) {
        QList<QByteArray> changed = entries;
        for (const auto &[index, text] : changes)
            changed[index] = text;
        return recordingsMember(changed);
    };
    const QByteArray noSegments = R"({"id":"E1","title":"Notes","createdAt":1,"duration":2,"isSaved":true})";
    // Slips a text date in front of the old value and hands that value to a member x:
    // "createdAt":786 becomes "createdAt":"today","x":786. The entry stays valid JSON and breaks
    // just the rule on the type of createdAt.
    const QByteArray textDate = QByteArray(entries[300]).replace("\"createdAt\":", "\"createdAt\":\"today\",\"x\":");
    // Here the JSON itself is broken, so the document's form refuses it and no entry's rule gets a
    // say, not even for a broken entry before it.
    const QByteArray brokenText = QByteArray(entries[400]).replace("\"isSaved\":true", "\"isSaved\":tru");
    const QByteArray noReceipts = R"("receipts":[])";
    const QByteArray brokenReceipt = R"("receipts":[{"id":1}])";
    const QByteArray sound = document({recordingsMember(entries), noReceipts});

    // Entries 100 and 700 stand for early and late runs. With two broken entries the one at 100
    // must win, whichever run finishes first; swapping the two texts shows that the place decides
    // and not the kind of fault. Of a list given twice the last counts: with the first one broken,
    // the document reads as 400 entries.
    const std::vector<std::pair<const char *, QByteArray>> cases {
        {"a sound Library", sound},
        {"the first entry broken", document({with({{0, noSegments}}), noReceipts})},
        {"the last entry broken", document({with({{entries.size() - 1, textDate}}), noReceipts})},
        {"entries broken in an early and in a late run", document({with({{100, noSegments}, {700, textDate}}), noReceipts})},
        {"the same, the other way round", document({with({{100, textDate}, {700, noSegments}}), noReceipts})},
        {"an entry broken before a broken text further on",
         document({with({{100, noSegments}, {700, brokenText}}), noReceipts})},
        {"an entry broken before a document cut short", document({with({{100, noSegments}}), noReceipts}).chopped(1)},
        {"an entry broken before a broken receipt", document({with({{700, noSegments}}), brokenReceipt})},
        {"an entry broken before an element that is not an object",
         document({recordingsMember(QList<QByteArray>(entries.mid(0, 100)) << noSegments << entries.mid(101) << "7"),
                   noReceipts})},
        {"the receipts first, broken, then a broken entry", document({brokenReceipt, with({{700, noSegments}})})},
        {"a list given twice, the first one broken",
         document({with({{700, noSegments}}), noReceipts, recordingsMember(entries.mid(0, 400))})},
        {"a list given twice, the last one broken",
         document({recordingsMember(entries.mid(0, 400)), noReceipts, with({{700, noSegments}})})},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Guards the test itself: were entries smaller or runs longer, the document might fit in
        // few runs and the cases would no longer set one run against another.
        ASSERT_GT(bytes.size(), 8 * LibraryEntryReader::runBytes) << "a document of a few runs only";
        const auto expected = qtFormReading(bytes);
        const auto read = libraryReading(bytes);
        if (const QString *refusal = std::get_if<QString>(&expected)) {
            ASSERT_TRUE(std::holds_alternative<QString>(read)) << "read although Qt's form refuses: " << refusal->toStdString();
            EXPECT_EQ(std::get<QString>(read), *refusal);
            continue;
        }
        // The text after the macro is evaluated just on failure; on success read holds an archive,
        // and asking it for a QString would throw.
        ASSERT_TRUE(std::holds_alternative<LibraryArchive>(read)) << std::get<QString>(read).toStdString();
        EXPECT_TRUE(std::get<LibraryArchive>(read) == std::get<LibraryArchive>(expected));
    }
    // Ties the reference to the Library the texts were made from; without it both readings could
    // be wrong in the same way.
    EXPECT_TRUE(std::get<LibraryArchive>(qtFormReading(sound)).recordings == library.recordings);
}

TEST_F(LibraryArchiveTest, AnExistingFolderKeepsItsMode)
{
    QDir().mkpath(folder());
    // Mode 0750, which differs from the 0700 that a folder made by the write gets, so a write that
    // set the mode anew would be noticed.
    QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                        | QFile::ExeGroup);

    LibraryArchive().write(folder());

    EXPECT_EQ(fileMode(folder()), 0750);
}

TEST_F(LibraryArchiveTest, AWriteThatCannotReplaceTheFileThrows)
{
    // A non-empty folder where the file goes: no rename can replace it, even for root.
    QDir().mkpath(file() + QStringLiteral("/occupied"));

    EXPECT_ANY_THROW(LibraryArchive().write(folder()));
    EXPECT_TRUE(QFileInfo(file()).isDir());
}

TEST_F(LibraryArchiveTest, AFileOverTheCapIsRefusedUnread)
{
    store(QByteArray());
    // Grows the empty file to one byte over the cap with zeros, without writing them out. Zeros
    // are not JSON, so a reader that parsed them would refuse with another sentence; the one
    // expected below shows that the size was checked first.
    ASSERT_EQ(::truncate(QFile::encodeName(file()).constData(), LibraryArchive::maximumFileBytes + 1), 0);

    // Called on the spot. If nothing is thrown the result is an empty text, which fails the
    // comparison; an exception of another type is not caught and fails the test.
    const auto refused = [&] {
        try {
            LibraryArchive::read(folder());
        } catch (const ProductError &error) {
            return error.description();
        }
        return QString();
    }();

    EXPECT_EQ(refused, QStringLiteral("The Library file is too large to open."));
    EXPECT_EQ(QFileInfo(file()).size(), LibraryArchive::maximumFileBytes + 1);
}

TEST_F(LibraryArchiveTest, AWriterKilledMidWriteLeavesAWholeLibrary)
{
    const std::array<LibraryArchive, 2> libraries = alternatingLibraries();
    // The same folder serves six writers one after another, so each later one starts from whatever
    // the killed one before it left there.
    for (int writesBeforeKill = 1; writesBeforeKill <= 6; ++writesBeforeKill) {
        QProcess writer;
        writer.start(QStringLiteral(QUORVANTIS_LIBRARY_WRITER), {folder()});
        ASSERT_TRUE(writer.waitForStarted(5000));
        QByteArray output;
        // Ends when enough saves are reported, or when 10 seconds pass without output or the
        // process ends; the assertion after it tells success from the rest. Output arrives in
        // pieces, hence the count over what has been collected.
        while (output.count("saved\n") < writesBeforeKill && writer.waitForReadyRead(10000))
            output += writer.readAll();
        ASSERT_GE(int(output.count("saved\n")), writesBeforeKill) << writer.readAllStandardError().toStdString();
        // More saves may have gone by since the count was reached, so the kill lands at an
        // arbitrary point, within a write or between two.
        writer.kill();   // SIGKILL
        ASSERT_TRUE(writer.waitForFinished(5000));

        const std::optional<LibraryArchive> left = LibraryArchive::read(folder());
        ASSERT_TRUE(left);
        EXPECT_TRUE(*left == libraries[0] || *left == libraries[1]) << "after " << writesBeforeKill << " writes";
    }
}

} // namespace
