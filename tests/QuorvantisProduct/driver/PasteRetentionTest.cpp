// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/driver/PasteRetention.h>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Tests retainedPasteReceipts as a plain function, without a driver or a file. The present is
// passed in as kNow, so ages are exact to the second and the edge of the retention period can be
// hit precisely.
constexpr double kDay = 86400;
const ReferenceDate kNow{800'000'000};

// Dates the receipt back from kNow: an age of kDay gives 800'000'000 - 86'400 = 799'913'600.
PasteReceipt receiptAged(double seconds)
{
    return PasteReceipt{.id = QString::number(seconds),
                        .destination = QStringLiteral("Editor"),
                        .text = QStringLiteral("Hello"),
                        .createdAt = {kNow.secondsSinceReferenceDate - seconds}};
}

QStringList ids(const QList<PasteReceipt> &receipts)
{
    QStringList list;
    for (const PasteReceipt &receipt : receipts)
        list << receipt.id;
    return list;
}

// The limit itself is still kept: with one day, an age of 86400 seconds stays and 86401 goes. Zero
// and negative days count as one day. The largest qint64 must keep even the oldest receipt instead
// of overflowing into a cutoff that drops it.
TEST(PasteRetentionTest, KeepsTheReceiptsOfTheRetainedDays)
{
    const QList<PasteReceipt> history{receiptAged(0), receiptAged(kDay), receiptAged(kDay + 1),
                                      receiptAged(30 * kDay), receiptAged(30 * kDay + 1),
                                      receiptAged(800'000'000)};
    struct Case {
        qint64 days;
        QStringList kept;
    };
    // The history runs from newest to oldest, so what is kept is its beginning: four receipts for
    // 30 days, two for one day.
    const std::vector<Case> cases{
        {30, {ids(history).mid(0, 4)}},
        {1, {ids(history).mid(0, 2)}},
        {0, {ids(history).mid(0, 2)}},
        {-5, {ids(history).mid(0, 2)}},
        {std::numeric_limits<qint64>::max(), ids(history)},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.days);
        ProductPreferences preferences;
        preferences.pasteRetentionDays = test.days;
        EXPECT_EQ(ids(retainedPasteReceipts(history, preferences, kNow)), test.kept);
    }
}

// Dropping the text does not drop the receipt: both remain in the list with their text emptied.
TEST(PasteRetentionTest, WithoutRetainedTextTheReceiptsStayEmptied)
{
    ProductPreferences preferences;
    preferences.retainPasteText = false;

    const auto kept = retainedPasteReceipts({receiptAged(0), receiptAged(kDay)}, preferences, kNow);

    ASSERT_EQ(kept.size(), 2);
    EXPECT_TRUE(kept[0].text.isEmpty());
    EXPECT_TRUE(kept[1].text.isEmpty());
}

} // namespace
