// SPDX-License-Identifier: GPL-3.0-or-later
// One page of the hosted Library read into its records: the envelope, the records' members and
// the date rule, each failure ending the whole page.
#include <QuorvantisCloudIntegration/library/HostedPageDecodeFailure.h>
#include <QuorvantisCloudIntegration/library/HostedPageParseError.h>
#include <QuorvantisCloudIntegration/library/HostedPageReader.h>
#include <QuorvantisCloudIntegration/library/RemotePaste.h>
#include <QuorvantisCloudIntegration/library/RemoteRecording.h>

#include <QuorvantisFoundation/Json.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace hosted_page_test {

// Feeds single page bodies to the static page reader and sorts the result into four endings:
// records, or one of three exception types. A body that is not a JSON object or array is a parse
// error, a wrong envelope or an unreadable date text is a decode failure, and a member that is
// missing or of the wrong type is a JSON error. The tables start from a minimal valid record,
// change one or two members and compare the ending, then the records where there are any.
enum class PageEnding { records, jsonError, decodeFailure, parseError };

// Turns the thrown type into a value the tables can compare. The output list is written only after
// the whole page has been read, so a failed page leaves the caller's list as it was. An exception
// of another type passes through and fails the test.
template<typename Record>
PageEnding pageEnding(const QByteArray &body, const QString &key, QList<Record> *records = nullptr)
{
    try {
        const QList<Record> read = HostedPageReader::page<Record>(body, key);
        if (records)
            *records = read;
        return PageEnding::records;
    } catch (const HostedPageParseError &) {
        return PageEnding::parseError;
    } catch (const JsonError &) {
        return PageEnding::jsonError;
    } catch (const HostedPageDecodeFailure &) {
        return PageEnding::decodeFailure;
    }
}

// Builds a page holding the one record under the given key, serialized compactly as a body.
QByteArray hostedPageBody(const QString &key, const QJsonObject &record)
{
    return QJsonDocument(QJsonObject{{key, QJsonArray{record}}}).toJson(QJsonDocument::Compact);
}

// Holds just the members a recording must have; titleState and provenance are left out, so the
// unchanged record also covers their absence.
QJsonObject hostedRecording()
{
    return QJsonObject{{"id", "rec-1"},
                       {"title", "Meeting"},
                       {"createdAt", "2026-03-01T08:15:30.250Z"},
                       {"durationMs", 1500},
                       {"transcript", "Hello."}};
}

// Holds just the required members. The two dates are a second apart, so reading one in place of
// the other would show in the full comparison.
QJsonObject hostedPaste()
{
    return QJsonObject{{"id", "paste-1"},
                       {"text", "Hello."},
                       {"status", "confirmed"},
                       {"occurredAt", "2026-03-01T08:15:30Z"},
                       {"createdAt", "2026-03-01T08:15:31Z"}};
}

// Normalizes expected dates to UTC. The text has to carry its own zone, because Qt takes one
// without a zone as local time and the result would then depend on the machine.
QDateTime utc(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
}

TEST(HostedPageTest, TheEnvelopeMustBeAnObjectHoldingTheListUnderItsKey)
{
    // Bare values such as null or a quoted text count as unparsable, while an array does parse and
    // then fails for not being an object. The list must be present and be an array: null or an
    // object in its place fails the decode. An element that is not an object, as in [1], is a JSON
    // error from the record instead. Unknown members beside the list are ignored.
    const struct {
        const char *body;
        PageEnding ending;
    } cases[] = {
        {"<html>unavailable</html>", PageEnding::parseError},
        {"", PageEnding::parseError},
        {"\"recordings\"", PageEnding::parseError},
        {"null", PageEnding::parseError},
        {"[]", PageEnding::decodeFailure},
        {"{}", PageEnding::decodeFailure},
        {R"({"receipts":[]})", PageEnding::decodeFailure},
        {R"({"recordings":"none"})", PageEnding::decodeFailure},
        {R"({"recordings":null})", PageEnding::decodeFailure},
        {R"({"recordings":{}})", PageEnding::decodeFailure},
        {R"({"recordings":[1]})", PageEnding::jsonError},
        {R"({"recordings":[],"other":1})", PageEnding::records},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.body);
        EXPECT_EQ(pageEnding<RemoteRecording>(testCase.body, QStringLiteral("recordings")), testCase.ending);
    }
}

TEST(HostedPageTest, ARecordingReadsItsMembersAndFailsThePageOnAnyWrongOne)
{
    // The ending tells which check refused the record. A date given as a number, or missing, is a
    // JSON error, since no text could be read. A date that is text but lacks a zone, lacks a time
    // or has a trailing line feed is a decode failure from the date rule. Failing cases have no
    // check, as there is no record to look at.
    const struct {
        const char *name;
        std::function<void(QJsonObject &)> change;
        PageEnding ending;
        std::function<void(const RemoteRecording &)> check;
    } cases[] = {
        {"every member", [](QJsonObject &) {}, PageEnding::records,
         [](const RemoteRecording &recording) {
             // Members absent from the body come back as nullopt, not as empty values.
             EXPECT_EQ(recording, (RemoteRecording{.id = "rec-1", .title = "Meeting", .titleState = std::nullopt,
                                                   .createdAt = utc("2026-03-01T08:15:30.250Z"), .durationMs = 1500,
                                                   .transcript = "Hello.", .provenance = std::nullopt}));
         }},
        {"titleState null", [](QJsonObject &record) { record.insert("titleState", QJsonValue::Null); }, PageEnding::records,
         [](const RemoteRecording &recording) { EXPECT_FALSE(recording.titleState); }},
        {"titleState", [](QJsonObject &record) { record.insert("titleState", "generated"); }, PageEnding::records,
         [](const RemoteRecording &recording) { EXPECT_EQ(recording.titleState, "generated"); }},
        {"empty provenance", [](QJsonObject &record) { record.insert("provenance", QJsonObject()); }, PageEnding::records,
         [](const RemoteRecording &recording) { EXPECT_EQ(recording.provenance, RemoteRecording::Provenance()); }},
        {"provenance",
         [](QJsonObject &record) {
             // The id is sent in lower case and compared below with the upper-case spelling; both
             // parse to the same QUuid. The braced spelling, which QUuid itself would accept, is
             // refused in a later case.
             record.insert("provenance", QJsonObject{{"originStation", "Desk"},
                                                     {"originDeviceId", "6f9619ff-8b86-d011-b42d-00c04fc964ff"}});
         },
         PageEnding::records,
         [](const RemoteRecording &recording) {
             // Stops the check before the optional is dereferenced.
             ASSERT_TRUE(recording.provenance);
             EXPECT_EQ(recording.provenance->originStation, "Desk");
             EXPECT_EQ(recording.provenance->originDeviceId, QUuid("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
         }},
        {"date without fraction", [](QJsonObject &record) { record.insert("createdAt", "2026-03-01T08:15:30Z"); },
         PageEnding::records,
         [](const RemoteRecording &recording) { EXPECT_EQ(recording.createdAt, utc("2026-03-01T08:15:30Z")); }},
        {"date with an offset", [](QJsonObject &record) { record.insert("createdAt", "2026-03-01T10:15:30.5+02:00"); },
         PageEnding::records,
         [](const RemoteRecording &recording) { EXPECT_EQ(recording.createdAt, utc("2026-03-01T08:15:30.500Z")); }},
        {"fractional duration and an empty id",
         [](QJsonObject &record) {
             // Neither value is judged for content: an empty id and half a millisecond are both
             // read as they stand, and the next case shows the same for a negative duration.
             record.insert("durationMs", 1500.5);
             record.insert("id", "");
         },
         PageEnding::records, [](const RemoteRecording &recording) { EXPECT_EQ(recording.durationMs, 1500.5); }},
        {"negative duration", [](QJsonObject &record) { record.insert("durationMs", -3); }, PageEnding::records,
         [](const RemoteRecording &recording) { EXPECT_EQ(recording.durationMs, -3); }},
        {"date without zone", [](QJsonObject &record) { record.insert("createdAt", "2026-03-01T08:15:30.250"); },
         PageEnding::decodeFailure, nullptr},
        {"bare date", [](QJsonObject &record) { record.insert("createdAt", "2026-03-01"); }, PageEnding::decodeFailure, nullptr},
        {"date and a line feed", [](QJsonObject &record) { record.insert("createdAt", "2026-03-01T08:15:30Z\n"); },
         PageEnding::decodeFailure, nullptr},
        {"date as a number", [](QJsonObject &record) { record.insert("createdAt", 1772352930); }, PageEnding::jsonError,
         nullptr},
        {"date missing", [](QJsonObject &record) { record.remove("createdAt"); }, PageEnding::jsonError, nullptr},
        {"duration as text", [](QJsonObject &record) { record.insert("durationMs", "15"); }, PageEnding::jsonError, nullptr},
        {"title null", [](QJsonObject &record) { record.insert("title", QJsonValue::Null); }, PageEnding::jsonError, nullptr},
        {"transcript missing", [](QJsonObject &record) { record.remove("transcript"); }, PageEnding::jsonError, nullptr},
        {"titleState a number", [](QJsonObject &record) { record.insert("titleState", 1); }, PageEnding::jsonError, nullptr},
        {"provenance a text", [](QJsonObject &record) { record.insert("provenance", "Desk"); }, PageEnding::jsonError, nullptr},
        {"device not a UUID",
         [](QJsonObject &record) { record.insert("provenance", QJsonObject{{"originDeviceId", "{6f9619ff-8b86-d011-b42d-00c04fc964ff}"}}); },
         PageEnding::jsonError, nullptr},
        // Members are read in order: the id's error comes first, the date's after it never.
        {"wrong id and wrong date",
         [](QJsonObject &record) {
             // The two faults end differently on their own, a number as id in a JSON error and a
             // bare date in a decode failure, so the ending shows which member was read first.
             record.insert("id", 7);
             record.insert("createdAt", "2026-03-01");
         },
         PageEnding::jsonError, nullptr},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new copy for each case, so that one case's change does not reach the next.
        QJsonObject record = hostedRecording();
        testCase.change(record);
        // The changed record comes second, after a good one. A failure therefore has to discard a
        // record already read, which is how the table shows that the whole page fails.
        QJsonArray list{hostedRecording(), record};
        QList<RemoteRecording> records;
        const PageEnding ending = pageEnding<RemoteRecording>(
            QJsonDocument(QJsonObject{{"recordings", list}}).toJson(QJsonDocument::Compact), QStringLiteral("recordings"), &records);
        // Asserted, because the checks below index into the list and it is filled only when the
        // page was read.
        ASSERT_EQ(ending, testCase.ending);
        // An empty std::function converts to false, so cases given nullptr stop here.
        if (testCase.check) {
            ASSERT_EQ(records.size(), 2);
            testCase.check(records[1]);
        }
    }
}

TEST(HostedPageTest, APasteReadsItsMembersAndItsStatusExactly)
{
    // Status is matched with its letter case: confirmed is read and Confirmed is refused. Both
    // dates follow the zone rule, so a creation date without one fails the page even when the
    // paste date is good.
    const struct {
        const char *name;
        std::function<void(QJsonObject &)> change;
        PageEnding ending;
    } cases[] = {
        {"no destination", [](QJsonObject &) {}, PageEnding::records},
        {"every optional member null",
         [](QJsonObject &record) {
             // Null must read the same as leaving the member out, for each of the five optional
             // members at once.
             for (const char *key : {"recordingId", "destinationAppId", "destinationAppName", "originStation", "originDeviceId"})
                 record.insert(key, QJsonValue::Null);
         },
         PageEnding::records},
        {"status Confirmed", [](QJsonObject &record) { record.insert("status", "Confirmed"); }, PageEnding::jsonError},
        {"status missing", [](QJsonObject &record) { record.remove("status"); }, PageEnding::jsonError},
        {"device not a UUID", [](QJsonObject &record) { record.insert("originDeviceId", "device-1"); }, PageEnding::jsonError},
        {"creation date without zone", [](QJsonObject &record) { record.insert("createdAt", "2026-03-01T08:15:31"); },
         PageEnding::decodeFailure},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QJsonObject record = hostedPaste();
        testCase.change(record);
        EXPECT_EQ(pageEnding<RemotePaste>(hostedPageBody(QStringLiteral("receipts"), record), QStringLiteral("receipts")),
                  testCase.ending);
    }

    // One receipt with each member set, so that a member read into the wrong field shows in the
    // comparison at the end.
    QJsonObject full = hostedPaste();
    full.insert("recordingId", "REC-1");
    full.insert("destinationAppId", "org.example.Editor");
    full.insert("destinationAppName", "Editor");
    // Replaces the confirmed status from the minimal record, which covers the second status value.
    full.insert("status", "failed");
    full.insert("originStation", "Desk");
    full.insert("originDeviceId", "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    QList<RemotePaste> records;
    ASSERT_EQ(pageEnding<RemotePaste>(hostedPageBody(QStringLiteral("receipts"), full), QStringLiteral("receipts"), &records),
              PageEnding::records);
    // Ids keep the letter case they were sent in, as REC-1 does, while the device id is compared
    // as a QUuid, where case plays no part.
    EXPECT_EQ(records, QList<RemotePaste>({RemotePaste{.id = "paste-1",
                                                       .recordingId = "REC-1",
                                                       .text = "Hello.",
                                                       .destinationAppId = "org.example.Editor",
                                                       .destinationAppName = "Editor",
                                                       .status = PasteDelivery::failed,
                                                       .occurredAt = utc("2026-03-01T08:15:30Z"),
                                                       .createdAt = utc("2026-03-01T08:15:31Z"),
                                                       .originStation = "Desk",
                                                       .originDeviceId = QUuid("6F9619FF-8B86-D011-B42D-00C04FC964FF")}}));
}

TEST(HostedPageTest, AnEmptyListYieldsNoRecords)
{
    // Starts with one record in the list, so finding it empty afterwards proves that the result
    // was written and not merely left alone.
    QList<RemotePaste> records{RemotePaste()};
    EXPECT_EQ(pageEnding<RemotePaste>(R"({"receipts":[]})", QStringLiteral("receipts"), &records), PageEnding::records);
    EXPECT_TRUE(records.isEmpty());
}

}
