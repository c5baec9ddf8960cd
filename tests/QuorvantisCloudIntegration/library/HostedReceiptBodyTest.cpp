// SPDX-License-Identifier: GPL-3.0-or-later
// The paste-history body and the canonical text its admission digest is taken over. The golden
// vector freezes that text: a change of its form would make every admission already saved
// unsendable.
#include <QuorvantisCloudIntegration/library/CanonicalJson.h>
#include <QuorvantisCloudIntegration/library/HostedReceiptBody.h>
#include <QuorvantisFoundation/Json.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace hosted_receipt_body_test {

// Checks how a local paste receipt becomes the JSON body sent to the service and the canonical
// text behind its digest. One receipt full of awkward characters is turned into a body, serialized
// and digested, and the results are compared with fixed values; variants of it show which members
// are dropped and which input is refused. The serializer is also tested alone, for key order,
// escapes and value types.
PasteReceipt goldenReceipt()
{
    return PasteReceipt{
        .id = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
        .recordingID = QStringLiteral("rec-1"),
        .destination = QStringLiteral("Editor / Notes"),
        .bundleIdentifier = QStringLiteral("org.example.editor"),
        .context = QStringLiteral("Message field"),
        .text = QString::fromUtf16(u"a/b \"q\" \\ x\ny\x01 caf\u00e9"),
        .createdAt = {794293567.75}, // 2026-03-04T05:06:07.750Z
        .delivery = PasteDelivery::confirmed,
        .submission = PasteSubmission{RecordingSubmitKey::enter, RecordingSubmissionOutcome::keyPosted},
        .originStation = QStringLiteral("receipt-station"),
        .originDeviceID = QUuid(QStringLiteral("0B6E5A52-8C1F-4F3E-9D43-58A1A7D3C9E2")),
    };
}

TEST(HostedReceiptBodyTest, TheGoldenReceiptGivesTheFrozenCanonicalTextAndDigest)
{
    // The station passed in differs from the receipt's own, so studio in the expected text shows
    // that the argument is the one sent.
    const QJsonObject body = HostedReceiptBody::make(goldenReceipt(), QStringLiteral("studio"),
                                                     QUuid(QStringLiteral("0B6E5A52-8C1F-4F3E-9D43-58A1A7D3C9E2")));
    // Keys are sorted, slashes are escaped and 05:06:07.750 loses its fraction without rounding
    // up. The device id becomes lower case while the receipt's id keeps its case. The literal is
    // split because raw strings do not process escapes, and é has to appear as its two UTF-8
    // bytes.
    const QByteArray expected =
        R"({"destinationAppId":"org.example.editor","destinationAppName":"Editor \/ Notes",)"
        R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","occurredAt":"2026-03-04T05:06:07Z",)"
        R"("originDeviceId":"0b6e5a52-8c1f-4f3e-9d43-58a1a7d3c9e2","originStation":"studio","recordingId":"rec-1",)"
        R"("status":"confirmed","text":"a\/b \"q\" \\ x\ny\u0001 caf)"
        "\xc3\xa9"
        R"("})";
    EXPECT_EQ(CanonicalJson::serialized(body), expected);
    EXPECT_EQ(HostedReceiptBody::digest(body), QStringLiteral("10b999509cc7c0425d741d3199f994e4cccd138a008ee5d1603309fbc1c10021"));
}

TEST(HostedReceiptBodyTest, TheBodyLeavesOutWhatIsNotSentAndWhatIsAbsent)
{
    // The copy still has its own station, device, context and submission. None of them appears in
    // the keys below, so an absent argument is not filled in from the receipt.
    PasteReceipt bare = goldenReceipt();
    bare.recordingID.reset();
    bare.bundleIdentifier.reset();
    const QJsonObject body = HostedReceiptBody::make(bare, std::nullopt, std::nullopt);
    // The wire form is QJsonDocument's of the same map.
    const QJsonObject wire = QJsonDocument::fromJson(QJsonDocument(body).toJson(QJsonDocument::Compact)).object();
    EXPECT_EQ(wire.keys(), QStringList({"destinationAppName", "id", "occurredAt", "status", "text"}));
    EXPECT_EQ(wire.value(QStringLiteral("occurredAt")), QStringLiteral("2026-03-04T05:06:07Z"));
    EXPECT_EQ(wire.value(QStringLiteral("status")), QStringLiteral("confirmed"));

    PasteReceipt undated = bare;
    // NaN stands for no date at all, and the body is refused instead of being made without
    // occurredAt.
    undated.createdAt = {std::numeric_limits<double>::quiet_NaN()};
    EXPECT_THROW(HostedReceiptBody::make(undated, std::nullopt, std::nullopt), JsonError);
}

TEST(HostedReceiptBodyTest, TheCanonicalTextSortsByBytesAndRefusesAnythingButStrings)
{
    EXPECT_EQ(CanonicalJson::serialized(QJsonObject{{"b", "\t\b\f\r\x1f"}, {"B", ""}, {"a", "\xe2\x82\xac"}}),
              QByteArray(R"({"B":"","a":")" "\xe2\x82\xac" R"(","b":"\t\b\f\r\u001f"})"));
    EXPECT_EQ(CanonicalJson::serialized(QJsonObject{}), QByteArray("{}"));
    // Numbers are refused outright, so the text never depends on how a number would be formatted.
    EXPECT_THROW(CanonicalJson::serialized(QJsonObject{{"n", 1}}), JsonError);
}

}
