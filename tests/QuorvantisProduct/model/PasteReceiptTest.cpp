// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/PasteReceipt.h>
#include <QuorvantisProduct/model/ProductAccount.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Checks that paste receipts and accounts survive the trip to JSON and back, and that incomplete
// or invalid input is refused. This receipt has no optional member set; fullReceipt builds on it,
// and the tests damage its JSON one member at a time. Reading and writing report trouble by
// throwing JsonError, while the conversion of a delivery from text returns no value.
PasteReceipt bareReceipt()
{
    return PasteReceipt {
        .id = QStringLiteral("paste-1"),
        .destination = QStringLiteral("Text Editor"),
        .text = QStringLiteral("Hello."),
        .createdAt = { 786'000'000.5 },
        .delivery = PasteDelivery::attempted,
    };
}

// Adds the optional members to the bare receipt and changes the delivery, so the round trip does
// not rest on attempted alone.
PasteReceipt fullReceipt()
{
    PasteReceipt receipt = bareReceipt();
    receipt.recordingID = QStringLiteral("rec-1");
    receipt.bundleIdentifier = QStringLiteral("org.example.editor");
    receipt.context = QStringLiteral("Message field");
    receipt.delivery = PasteDelivery::confirmed;
    receipt.submission = PasteSubmission { RecordingSubmitKey::commandEnter, RecordingSubmissionOutcome::keyPosted };
    // OriginStation::validated would refuse the underscore, but a receipt must return this text
    // unchanged.
    receipt.originStation = QStringLiteral("my_host");
    receipt.originDeviceID = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    return receipt;
}

// Sorted, so the comparisons depend on which members exist and not on their order.
QStringList membersOf(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

TEST(PasteReceiptJson, WritesOptionalMembersOnlyWhenPresentAndReadsThemBack)
{
    // Members without a value are left out altogether, not written as null.
    EXPECT_EQ(membersOf(bareReceipt().toJson()),
        (QStringList { "createdAt", "delivery", "destination", "id", "text" }));
    EXPECT_EQ(PasteReceipt::fromJson(bareReceipt().toJson()), bareReceipt());

    const QJsonObject written = fullReceipt().toJson();
    EXPECT_EQ(written.value(QStringLiteral("submission")).toObject(),
        (QJsonObject { { "key", "commandEnter" }, { "outcome", "keyPosted" } }));
    // Goes through real text, not just the object in memory, so number formatting is covered too;
    // the half second in createdAt is exact in a double and must compare equal.
    const QByteArray text = QJsonDocument(written).toJson(QJsonDocument::Compact);
    EXPECT_EQ(PasteReceipt::fromJson(json::parseObject(text)), fullReceipt());
}

TEST(PasteReceiptJson, DeliveryIsRequiredAndMustNameAState)
{
    QJsonObject object = bareReceipt().toJson();
    object.insert(QStringLiteral("delivery"), QStringLiteral("confirmed"));
    EXPECT_EQ(PasteReceipt::fromJson(object).delivery, PasteDelivery::confirmed);
    // Text that names no state and a missing member both throw; there is no fallback to attempted.
    object.insert(QStringLiteral("delivery"), QStringLiteral("delivered"));
    EXPECT_THROW(PasteReceipt::fromJson(object), JsonError);
    object.remove(QStringLiteral("delivery"));
    EXPECT_THROW(PasteReceipt::fromJson(object), JsonError);
}

TEST(PasteReceiptJson, NullOptionalMembersReadAsAbsentAndABadSubmissionFailsTheReceipt)
{
    QJsonObject object = bareReceipt().toJson();
    for (const char *member : { "recordingID", "bundleIdentifier", "context", "submission", "originStation", "originDeviceID" })
        object.insert(QString::fromLatin1(member), QJsonValue::Null);
    EXPECT_EQ(PasteReceipt::fromJson(object), bareReceipt());

    // An optional member may be absent or null, but once present it must be complete: this one
    // lacks its outcome, and the whole receipt is refused.
    object.insert(QStringLiteral("submission"), QJsonObject { { "key", "enter" } });
    EXPECT_THROW(PasteReceipt::fromJson(object), JsonError);
}

TEST(PasteReceiptJson, DateThatIsNotFiniteIsRefused)
{
    PasteReceipt receipt = bareReceipt();
    // JSON has no number for NaN, so writing has to fail instead of producing a receipt without a
    // usable date.
    receipt.createdAt = { std::numeric_limits<double>::quiet_NaN() };
    EXPECT_THROW(receipt.toJson(), JsonError);
}

TEST(PasteDeliveryValues, ListedInOrderWithTheirRawValues)
{
    EXPECT_EQ(allPasteDeliveries(),
        (QList<PasteDelivery> { PasteDelivery::attempted, PasteDelivery::confirmed, PasteDelivery::failed }));
    for (const PasteDelivery delivery : allPasteDeliveries())
        EXPECT_EQ(pasteDeliveryFromString(toString(delivery)), delivery);
    EXPECT_EQ(toString(PasteDelivery::confirmed), QStringLiteral("confirmed"));
    EXPECT_EQ(pasteDeliveryFromString(QStringLiteral("Confirmed")), std::nullopt);
}

TEST(ProductAccountJson, RoundTripsAndRequiresTheOfflineFlag)
{
    // The unnamed fields keep their defaults: the flag is written even when false, while the
    // absent id is not written at all.
    const ProductAccount local { .name = QStringLiteral("Local"), .isSignedIn = false };
    EXPECT_FALSE(local.isOfflineProfile);
    EXPECT_EQ(membersOf(local.toJson()), (QStringList { "isOfflineProfile", "isSignedIn", "name" }));
    EXPECT_EQ(ProductAccount::fromJson(local.toJson()), local);

    // The values follow the order in which the fields are declared. The last two are both bool, so
    // the compiler would not notice if those fields changed places.
    const ProductAccount hosted { QStringLiteral("acct_7"), QStringLiteral("Ada"), QStringLiteral("ada@example.org"),
        true, true };
    EXPECT_EQ(ProductAccount::fromJson(hosted.toJson()), hosted);

    QJsonObject object = hosted.toJson();
    object.insert(QStringLiteral("id"), QJsonValue::Null);
    EXPECT_EQ(ProductAccount::fromJson(object).id, std::nullopt);
    // A null id reads as absent, but the flag has to be there: its default of false applies to
    // accounts built in code, not to ones read from JSON.
    object.remove(QStringLiteral("isOfflineProfile"));
    EXPECT_THROW(ProductAccount::fromJson(object), JsonError);
}

}
