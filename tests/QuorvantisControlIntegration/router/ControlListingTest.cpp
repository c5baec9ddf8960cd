// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisControlIntegration/router/ControlListing.h>

#include <QuorvantisProduct/model/PasteReceipt.h>
#include <QuorvantisProduct/model/RecordingItem.h>

#include <gtest/gtest.h>

namespace {

// Checks the listing helpers that build a page envelope and the summaries of recordings and paste
// receipts. pageOver plays the caller's part: it cuts the slice out of thirty numbers and hands
// page only that slice with the total and the offset. The summary tests fill records step by step
// and look at which keys appear, with a flag that decides whether texts are included.
ControlValue::Object pageOver(qsizetype offset, qsizetype limit)
{
    ControlValue::Array items;
    // The end is capped at 30: offset 25 with limit 25 gives min(50, 30), so five items, and
    // offset 40 gives none.
    for (qsizetype index = offset; index < std::min<qsizetype>(offset + limit, 30); ++index)
        items.append(qint64(index));
    return *controlListing::page(items, 30, offset).object();
}

RecordingItem recording()
{
    RecordingItem item;
    item.id = "r1";
    item.title = "Notes";
    item.createdAt = ReferenceDate::fromDateTime(QDateTime(QDate(2025, 1, 31), QTime(9, 15, 0), Qt::UTC));
    item.duration = 3;
    item.segments = { TranscriptSegment { .id = QUuid::createUuid(), .start = 0, .text = "hello" } };
    return item;
}

}

TEST(ControlListingTest, PageOfThirty)
{
    struct Case {
        qsizetype offset;
        qsizetype items;
        // The next offset is the offset plus the items given while that is below the total: 0 + 25
        // = 25, but 25 + 5 = 30 ends the list and gives null. An offset past the end gives null
        // too.
        ControlValue nextOffset;
    } const cases[] = { { 0, 25, 25 }, { 25, 5, {} }, { 40, 0, {} } };
    for (const Case &item : cases) {
        const ControlValue::Object page = pageOver(item.offset, 25);
        EXPECT_EQ(page.value("items").array()->size(), item.items) << item.offset;
        EXPECT_EQ(page.value("total"), ControlValue(30));
        EXPECT_EQ(page.value("offset"), ControlValue(qint64(item.offset)));
        // The key is there on the last page as well, with null as its value.
        EXPECT_TRUE(page.contains("nextOffset"));
        EXPECT_EQ(page.value("nextOffset"), item.nextOffset) << item.offset;
    }
}

TEST(ControlListingTest, RecordingSummaryLeavesOutWhatTheRecordLacks)
{
    RecordingItem item = recording();
    // A label with a line break is left out of the summary altogether, not cleaned up.
    item.originStation = QString("bad\nlabel");
    const ControlValue::Object summary = *controlListing::recordingItem(item, false).object();
    EXPECT_EQ(summary.keys(), (QStringList { "createdAt", "duration", "id", "isSaved", "title" }));
    EXPECT_EQ(summary.value("createdAt"), ControlValue("2025-01-31T09:15:00Z"));

    const QUuid device = QUuid::createUuid();
    item.originStation = QString("Desk");
    item.originDeviceID = device;
    item.transcriptionState = RecordingTranscriptionState::failed;
    item.hostedTranscriptLimit = 600;
    const ControlValue::Object full = *controlListing::recordingItem(item, false).object();
    EXPECT_EQ(full.value("originStation"), ControlValue("Desk"));
    // Device ids are written in upper case without braces.
    EXPECT_EQ(full.value("originDeviceID"), ControlValue(device.toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_EQ(full.value("transcriptionState"), ControlValue("failed"));
    EXPECT_EQ(full.value("hostedTranscriptLimit"), ControlValue(600));

    EXPECT_TRUE(controlListing::recordingItem(item, true).object()->contains("segments"));
}

TEST(ControlListingTest, PasteItemWithoutTextHasNoContextAndAnEmptyText)
{
    PasteReceipt receipt;
    receipt.id = "p1";
    receipt.context = QString("Message");
    receipt.text = "secret";
    const ControlValue::Object hidden = *controlListing::pasteItem(receipt, false).object();
    // The receipt has a context, but it is withheld together with the text. The text key stays and
    // holds an empty string.
    EXPECT_FALSE(hidden.contains("context"));
    EXPECT_EQ(hidden.value("text"), ControlValue(""));
    EXPECT_EQ(controlListing::pasteItem(receipt, true).object()->value("text"), ControlValue("secret"));
}
