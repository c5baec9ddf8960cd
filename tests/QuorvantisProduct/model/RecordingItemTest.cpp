// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/RecordingItem.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Tests how a recording entry is written to JSON and read back, and two values worked out from it:
// its joined text and whether it still needs transcription. Most tests start from a bare item, or
// from a full one with the optional fields set, and change one field or one JSON member, so a
// failure points to that change. A table of such changes says which are still read and which are
// refused. The segment identifier is fixed because a random one would make two bare items unequal.
const QUuid kSegmentId = QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));

// Leaves the optional fields unset. Each call builds an equal value, so a test can compare its
// result with a fresh item instead of keeping a copy.
RecordingItem bareItem()
{
    return RecordingItem {
        .id = QStringLiteral("rec-1"),
        .title = QStringLiteral("Standup notes"),
        .createdAt = { 786'000'000.25 },
        .duration = 12.5,
        .segments = { { kSegmentId, 0.0, QStringLiteral("Hello.") } },
        .isSaved = true,
    };
}

RecordingItem fullItem()
{
    RecordingItem item = bareItem();
    // The escaped space checks that an address whose path needs escaping comes back equal.
    item.audioURL = QUrl(QStringLiteral("file:///home/user/Library%20audio/rec-1.wav"));
    item.rawText = QStringLiteral("hello");
    item.transcriptionState = RecordingTranscriptionState::interrupted;
    item.hostedTranscriptLimit = 1800;
    item.originStation = QStringLiteral("my host");
    item.originDeviceID = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    item.previousTranscripts = QStringList { QStringLiteral("first"), QStringLiteral("second") };
    return item;
}

QStringList recordingMembersOf(const QJsonObject &object)
{
    QStringList keys = object.keys();
    // Sorted so that the comparison does not rest on the object's own order; the expected names
    // must be listed alphabetically.
    keys.sort();
    return keys;
}

QJsonObject withMember(QJsonObject object, const QString &key, const QJsonValue &value)
{
    // Undefined stands for a missing member, which the reader may treat differently from null;
    // null goes in as a value.
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

TEST(RecordingItemJson, EntryWithoutOptionalFieldsWritesOnlyTheRequiredMembers)
{
    const QJsonObject written = bareItem().toJson();
    // Unset optional fields are left out altogether and not written as null.
    EXPECT_EQ(recordingMembersOf(written),
        (QStringList { "createdAt", "duration", "id", "isSaved", "segments", "title" }));
    EXPECT_EQ(RecordingItem::fromJson(written), bareItem());
}

TEST(RecordingItemJson, EveryFieldRoundTripsThroughText)
{
    const QByteArray text = QJsonDocument(fullItem().toJson()).toJson(QJsonDocument::Compact);
    const RecordingItem read = RecordingItem::fromJson(json::parseObject(text));
    EXPECT_EQ(read, fullItem());
    EXPECT_EQ(read.originStation, QStringLiteral("my host")) << "a stored label is taken as it stands";
}

TEST(RecordingItemJson, DatesAreSecondsSinceTwoThousandOneAndKeepEveryDigit)
{
    RecordingItem item = bareItem();
    item.createdAt = { 0 };
    // Zero is the start of 2001 in UTC, which is 978,307,200 seconds after the Unix epoch; taking
    // the number for Unix time would put the date 31 years too early.
    EXPECT_EQ(item.createdAt.toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(item.toJson().value(QStringLiteral("createdAt")).toDouble(), 0.0);

    // Near 786 million, neighbouring doubles lie about 0.00000012 seconds apart, so this value
    // uses nearly all the precision there is. A detour through a date in milliseconds would leave
    // .123 and fail the exact comparison.
    item.createdAt = { 786'000'000.1234567 }; // a fraction of a microsecond
    const QByteArray text = QJsonDocument(item.toJson()).toJson(QJsonDocument::Compact);
    EXPECT_EQ(RecordingItem::fromJson(json::parseObject(text)).createdAt.secondsSinceReferenceDate,
        786'000'000.1234567);
}

TEST(RecordingItemJson, IdentifiersAreWrittenUpperCaseAndReadInEitherCase)
{
    // QUuid's own text form is in lower case and in braces, so the plain upper-case form has to be
    // made when the entry is written, both for the device and for the nested segments.
    const QJsonObject written = fullItem().toJson();
    EXPECT_EQ(written.value(QStringLiteral("originDeviceID")).toString(),
        QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(written.value(QStringLiteral("segments")).toArray().at(0).toObject().value(QStringLiteral("id")),
        QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));

    const QJsonObject lower = withMember(written, QStringLiteral("originDeviceID"),
        QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    // Compared as identifiers and not as text, so the letter case no longer matters.
    EXPECT_EQ(RecordingItem::fromJson(lower).originDeviceID, fullItem().originDeviceID);
}

TEST(RecordingItemJson, NumbersThatAreNotFiniteAreRefused)
{
    // JSON has no form for these numbers, and Qt writes them as null, which would leave an entry
    // that no longer reads; the error must therefore come while writing.
    for (const double number : { std::nan(""), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity() }) {
        RecordingItem item = bareItem();
        item.duration = number;
        EXPECT_THROW(item.toJson(), JsonError);
        // Starting afresh leaves one bad field at a time, so each throw is owed to the field just
        // set.
        item = bareItem();
        item.hostedTranscriptLimit = number;
        EXPECT_THROW(item.toJson(), JsonError);
        item = bareItem();
        item.segments.first().start = number;
        EXPECT_THROW(item.toJson(), JsonError);
        item = bareItem();
        item.createdAt = { number };
        EXPECT_THROW(item.toJson(), JsonError);
    }
}

TEST(RecordingItemJson, EmptyPreviousTranscriptsAreKeptApartFromNone)
{
    RecordingItem empty = bareItem();
    // An empty list is a set value: it is written as an empty array and reads back as such,
    // whereas an unset one has no member at all.
    empty.previousTranscripts = QStringList();
    EXPECT_NE(empty, bareItem());
    const QJsonObject written = empty.toJson();
    EXPECT_EQ(written.value(QStringLiteral("previousTranscripts")), QJsonArray());
    EXPECT_EQ(RecordingItem::fromJson(written), empty);
}

// One change to the JSON of a bare item, and whether the result may still be read. An accepted row
// must also read back equal to the bare item, so it suits changes that set no field.
struct ReadCase {
    const char *name;
    const char *member;
    QJsonValue value; // undefined: the member is removed
    bool accepted;
};

// GoogleTest finds this function through the namespace of its argument and shows the row's name on
// failure in place of the struct's raw bytes.
void PrintTo(const ReadCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

// Starts from a valid segment, so the removed member is the sole reason to refuse it.
QJsonObject segmentWithout(const char *member)
{
    QJsonObject segment = bareItem().segments.first().toJson();
    segment.remove(QString::fromLatin1(member));
    return segment;
}

// A required member is refused both when missing and when null, while for an optional one both
// mean unset. State names must match in letter case, a date must be a number and not text, and one
// bad segment refuses the whole entry. An unknown member is ignored.
std::vector<ReadCase> readCases()
{
    return {
        { "noIsSaved", "isSaved", QJsonValue::Undefined, false },
        { "isSavedNull", "isSaved", QJsonValue::Null, false },
        { "noTitle", "title", QJsonValue::Undefined, false },
        { "durationAsText", "duration", QStringLiteral("12.5"), false },
        { "createdAtAsText", "createdAt", QStringLiteral("2025-01-31T08:15:30Z"), false },
        { "noTranscriptionState", "transcriptionState", QJsonValue::Undefined, true },
        { "transcriptionStateNull", "transcriptionState", QJsonValue::Null, true },
        { "transcriptionStateDone", "transcriptionState", QStringLiteral("done"), false },
        { "transcriptionStateCapitalised", "transcriptionState", QStringLiteral("Complete"), false },
        { "segmentWithoutId", "segments", QJsonArray { segmentWithout("id") }, false },
        { "segmentWithoutStart", "segments", QJsonArray { segmentWithout("start") }, false },
        { "segmentWithoutText", "segments", QJsonArray { segmentWithout("text") }, false },
        { "segmentNotAnObject", "segments", QJsonArray { QStringLiteral("Hello.") }, false },
        { "malformedDeviceId", "originDeviceID", QStringLiteral("not-an-identifier"), false },
        { "previousTranscriptNotText", "previousTranscripts", QJsonArray { 1 }, false },
        { "previousTranscriptsNull", "previousTranscripts", QJsonValue::Null, true },
        { "unknownMember", "colour", QStringLiteral("blue"), true },
    };
}

class RecordingItemRead : public testing::TestWithParam<ReadCase> { };

TEST_P(RecordingItemRead, RequiredMembersAndKnownValuesOnly)
{
    // The bare item's JSON lacks the optional members, so removing one changes nothing and adding
    // it as null must not either.
    const QJsonObject object
        = withMember(bareItem().toJson(), QString::fromLatin1(GetParam().member), GetParam().value);
    if (GetParam().accepted)
        EXPECT_EQ(RecordingItem::fromJson(object), bareItem());
    else
        EXPECT_THROW(RecordingItem::fromJson(object), JsonError);
}

INSTANTIATE_TEST_SUITE_P(RecordingItemJson, RecordingItemRead, testing::ValuesIn(readCases()),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RecordingItemValues, TextJoinsTheSegmentsWithABlankLine)
{
    RecordingItem item = bareItem();
    item.segments = {};
    // Without segments the text is empty, with no stray separator.
    EXPECT_EQ(item.text(), QString());
    item.segments = { { QUuid::createUuid(), 0, QStringLiteral("One.") }, { QUuid::createUuid(), 4, QStringLiteral("Two.") } };
    // The blank line stands between segments and not after the last one; the start times, 0 and 4,
    // do not appear.
    EXPECT_EQ(item.text(), QStringLiteral("One.\n\nTwo."));
}

TEST(RecordingItemValues, NeedsTranscriptionUntilComplete)
{
    RecordingItem item = bareItem();
    // An unset state counts as complete, so entries written without the member are not transcribed
    // again.
    EXPECT_FALSE(item.needsTranscription());
    const std::pair<RecordingTranscriptionState, bool> states[] = {
        { RecordingTranscriptionState::pending, true },
        { RecordingTranscriptionState::failed, true },
        { RecordingTranscriptionState::interrupted, true },
        { RecordingTranscriptionState::complete, false },
    };
    for (const auto &[state, needed] : states) {
        item.transcriptionState = state;
        EXPECT_EQ(item.needsTranscription(), needed) << toString(state).toStdString();
        // Each name must lead back to its state, since these names are what the JSON stores.
        EXPECT_EQ(recordingTranscriptionStateFromString(toString(state)), state);
    }
    // Names are matched exactly; a capital letter yields no state instead of the nearest one.
    EXPECT_EQ(recordingTranscriptionStateFromString(QStringLiteral("Pending")), std::nullopt);
}

}
