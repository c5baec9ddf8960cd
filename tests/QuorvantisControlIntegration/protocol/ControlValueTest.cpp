// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisControlIntegration/protocol/ControlValue.h>

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/account/AuthenticationHandoffStatus.h>
#include <QuorvantisProduct/hosted/HostedProviderCatalog.h>
#include <QuorvantisProduct/model/PasteReceipt.h>
#include <QuorvantisProduct/model/ProductPreferences.h>
#include <QuorvantisProduct/model/RecordingItem.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks how ControlValue reads, compares and writes JSON, and how ControlValue::encoded turns
// product records into such values. The helpers read and written convert between a bare JSON
// fragment and a value, so the cases can be stated as short texts. Records with dates use one
// fixed moment that has a fraction of a second, which shows what the encoding does with it.
ControlValue read(const char *json)
{
    // A QJsonDocument holds an array or an object, so a bare value such as 1 is wrapped as [1] and
    // taken out again.
    return ControlValue::fromJson(QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0));
}

QByteArray written(const ControlValue &value)
{
    // Undoes the same wrapping: "[3]" loses its last and first character and leaves "3".
    return QJsonDocument(QJsonArray { value.toJson() }).toJson(QJsonDocument::Compact).chopped(1).mid(1);
}

ReferenceDate januaryThirtyFirst()
{
    // The 750 milliseconds tell cutting from rounding: the expected text ends in 09:15:00Z, where
    // rounding would give 09:15:01Z.
    return ReferenceDate::fromDateTime(QDateTime(QDate(2025, 1, 31), QTime(9, 15, 0, 750), Qt::UTC));
}

}

TEST(ControlValueTest, ReadsEachJsonTypeAsItsOwnCase)
{
    EXPECT_EQ(read("true").kind(), ControlValue::Kind::boolean);
    EXPECT_EQ(read("1").kind(), ControlValue::Kind::number);
    EXPECT_EQ(read("\"1\"").kind(), ControlValue::Kind::string);
    EXPECT_EQ(read("null").kind(), ControlValue::Kind::null);
    EXPECT_EQ(read("true"), ControlValue(true));
    EXPECT_EQ(read("1"), ControlValue(1.0));
    EXPECT_EQ(read("\"1\""), ControlValue("1"));
}

TEST(ControlValueTest, EqualityKeepsCasesApartButNumbersByValue)
{
    EXPECT_EQ(read("1"), read("1.0"));
    // No case converts into another: true is not 1, and null is not false.
    EXPECT_NE(read("true"), read("1"));
    EXPECT_NE(read("null"), read("false"));
    EXPECT_NE(read("[1,2]"), read("[2,1]"));
    EXPECT_EQ(read(R"({"a":1,"b":2})"), read(R"({"b":2,"a":1})"));
    // A member set to null is not the same as a missing member.
    EXPECT_NE(read(R"({"a":1})"), read(R"({"a":1,"b":null})"));
}

TEST(ControlValueTest, NestedValueReadsAndWritesBackUnchanged)
{
    const ControlValue value = read(R"([1,"a",null,{"b":[true]}])");
    const ControlValue expected = ControlValue::Array { 1, "a", nullptr, ControlValue::Object { { "b", ControlValue::Array { true } } } };
    EXPECT_EQ(value, expected);
    EXPECT_EQ(written(value), R"([1,"a",null,{"b":[true]}])");
}

TEST(ControlValueTest, NumbersAreWrittenInShortestFormAndNonFiniteOnesRefused)
{
    EXPECT_EQ(written(3), "3");
    EXPECT_EQ(written(25.0), "25");
    // A double with a whole value is written without a fraction.
    EXPECT_EQ(written(0.25), "0.25");
    EXPECT_EQ(written(0.1), "0.1");
    // JSON has no form for NaN or infinity. Such a ControlValue can be built, and the error comes
    // when it is written.
    EXPECT_THROW(written(std::nan("")), JsonError);
    // The infinity sits in an array inside an object, so the refusal has to reach nested values
    // too.
    EXPECT_THROW(written(ControlValue::Object { { "deep", ControlValue::Array { std::numeric_limits<double>::infinity() } } }), JsonError);
}

TEST(ControlValueTest, EncodedRecordsWriteDatesInWholeUtcSecondsAndLeaveAbsentFieldsOut)
{
    RecordingItem item;
    item.id = "r1";
    item.createdAt = januaryThirtyFirst();
    item.duration = 12.5;
    const ControlValue::Object recording = *ControlValue::encoded(item).object();
    EXPECT_EQ(recording.value("createdAt"), ControlValue("2025-01-31T09:15:00Z"));
    EXPECT_EQ(recording.value("duration"), ControlValue(12.5));
    // Optional fields that were never set have no key at all, unlike the preferences further down,
    // which write null.
    EXPECT_FALSE(recording.contains("transcriptionState"));
    EXPECT_FALSE(recording.contains("originDeviceID"));

    // Its texts are the record's own, shared rather than copied: the same as Qt's JSON form gives.
    item.segments = { TranscriptSegment { .id = QUuid::createUuid(), .start = 0, .text = "first" },
                      TranscriptSegment { .id = QUuid::createUuid(), .start = 2.5, .text = "second" } };
    item.rawText = QString("raw ").repeated(1024);
    item.previousTranscripts = QStringList { "older", "oldest" };
    const ControlValue withTexts = ControlValue::encoded(item);
    QJsonObject expected = item.toJson();
    // The date is replaced because the comparison needs the text form that encoded gives; all
    // other members must match the record's own toJson.
    expected.insert("createdAt", "2025-01-31T09:15:00Z");
    EXPECT_EQ(withTexts, ControlValue::fromJson(expected));
    // An equal copy would pass the comparison above and fail here, since isSharedWith asks whether
    // both strings use the same buffer.
    EXPECT_TRUE(withTexts.object()->value("rawText").string()->isSharedWith(*item.rawText));

    PasteReceipt receipt;
    receipt.id = "p1";
    receipt.createdAt = januaryThirtyFirst();
    const ControlValue::Object paste = *ControlValue::encoded(receipt).object();
    EXPECT_EQ(paste.value("createdAt"), ControlValue("2025-01-31T09:15:00Z"));
    EXPECT_FALSE(paste.contains("context"));
}

TEST(ControlValueTest, EncodedHandoffStatusWritesItsDatesAsInternetDateTime)
{
    AuthenticationHandoffStatus status;
    status.phase = AuthenticationHandoffStatus::Phase::startAccepted;
    status.startedAt = januaryThirtyFirst();
    status.lastCallback = AuthenticationHandoffStatus::Callback { .operation = 2, .receivedAt = januaryThirtyFirst() };
    const ControlValue::Object handoff = *ControlValue::encoded(status).object();
    EXPECT_EQ(handoff.value("phase"), ControlValue("start_accepted"));
    EXPECT_EQ(handoff.value("startedAt"), ControlValue("2025-01-31T09:15:00Z"));
    // The date rule also holds for the callback nested inside the status.
    EXPECT_EQ(handoff.value("lastCallback").object()->value("receivedAt"), ControlValue("2025-01-31T09:15:00Z"));
    EXPECT_FALSE(handoff.contains("updatedAt"));
    // A default status encodes to its phase alone, so unset dates and callback leave no trace.
    EXPECT_EQ(ControlValue::encoded(AuthenticationHandoffStatus {}), ControlValue(ControlValue::Object { { "phase", "idle" } }));
}

TEST(ControlValueTest, EncodedCatalogLeavesOutAbsentMembers)
{
    HostedProviderCatalog catalog;
    HostedProviderCatalog::Provider provider;
    provider.id = "alpha";
    provider.models = { "m1" };
    catalog.providers.append(provider);
    const ControlValue::Object encoded = *ControlValue::encoded(catalog).object();
    // Absence is checked at both levels: on the catalog here, and on the provider by its missing
    // name below.
    EXPECT_FALSE(encoded.contains("defaultProvider"));
    EXPECT_FALSE(encoded.contains("savedAudio"));
    const ControlValue::Object first = *encoded.value("providers").array()->at(0).object();
    EXPECT_EQ(first.value("id"), ControlValue("alpha"));
    EXPECT_EQ(first.value("models"), ControlValue(ControlValue::Array { "m1" }));
    EXPECT_FALSE(first.contains("name"));
}

TEST(ControlValueTest, EncodedPreferencesWriteEveryKeyWithNullForAbsentHostedChoices)
{
    const ControlValue::Object preferences = *ControlValue::encoded(ProductPreferences {}).object();
    // The count is fixed, so a preference that gains or loses a key in the encoding makes this
    // fail.
    EXPECT_EQ(preferences.size(), 22);
    EXPECT_EQ(preferences.value("hostedProvider"), ControlValue());
    // The presence check is what proves that the null was written and the key not just left out.
    EXPECT_TRUE(preferences.contains("hostedModel"));
    EXPECT_TRUE(preferences.value("hostedModel").isNull());
}

TEST(ControlValueTest, EncodingARecordWithANonFiniteNumberFails)
{
    RecordingItem item;
    item.duration = std::nan("");
    // Here encoded itself throws, earlier than for a hand-built value, which fails only when
    // written.
    EXPECT_THROW(ControlValue::encoded(item), JsonError);
}
