// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/controls/MeterLayout.h>
#include <QuorvantisViews/controls/MeterView.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/views/AccessibilityAudit.h>

#include <QAccessible>

#include <cmath>
#include <limits>

namespace MeterViewTest {
// Checks the meter's arithmetic on plain functions first, then on a shown widget. The width
// decides how many bars there are, the bar count decides which level each bar takes, and the level
// decides its height. The accessible value is read from the whole list instead, so it can report a
// level that no bar shows.
TEST(MeterLayoutTest, CountsAndSizesTheBarsByTheWidth)
{
    const struct {
        qreal width;
        int bars;
        qreal barWidth;
    } cases[] = {
        { 178, 36, (178.0 - 70) / 36 },
        { 130, 36, (130.0 - 70) / 36 },
        { 70, 23, (70.0 - 44) / 23 },
        // 0.2 px raised to 1: the row is then wider than the meter.
        { 20, 10, 1 },
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(MeterLayout::barCount(entry.width), entry.bars) << entry.width;
        EXPECT_DOUBLE_EQ(MeterLayout::barWidth(entry.width, entry.bars), entry.barWidth) << entry.width;
    }
}

TEST(MeterLayoutTest, ResamplesTheLevelsOldestFirst)
{
    // Whole-number division skips levels when there are more of them than bars: bar 1 takes level
    // 1, but bar 2 takes 72 / 23 = 3.
    for (int bar = 0; bar < 23; ++bar)
        EXPECT_EQ(MeterLayout::levelIndex(bar, 36, 23), bar * 36 / 23);
    EXPECT_EQ(MeterLayout::levelIndex(22, 36, 23), 34) << "the newest level is not drawn";
    for (int bar = 0; bar < 36; ++bar)
        EXPECT_EQ(MeterLayout::levelIndex(bar, 36, 36), bar);
    for (int bar = 0; bar < 10; ++bar)
        EXPECT_EQ(MeterLayout::levelIndex(bar, 1, 10), 0);
    // With no levels there is no valid index, and -1 says so.
    EXPECT_EQ(MeterLayout::levelIndex(0, 0, 10), -1);
}

TEST(MeterLayoutTest, KeepsBarHeightsWithinTheMeter)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double level;
        // Levels are held between 0 and 1 and bars at 2 or more: 0.01 of 32 would be 0.32 and
        // becomes 2, 7 counts as 1, and NaN gives the lowest bar.
        qreal height;
    } cases[] = { { 1, 32 }, { 0.5, 16 }, { 0.01, 2 }, { 0, 2 }, { -0.3, 2 }, { nan, 2 }, { 7, 32 } };
    for (const auto &entry : cases)
        EXPECT_DOUBLE_EQ(MeterLayout::barHeight(entry.level, 32), entry.height) << entry.level;
}

TEST(MeterLayoutTest, ReadsTheLoudestLevelOfTheWholeList)
{
    // Percentages are cut, not rounded, so 0.999 reads as 99. NaN and negative levels do not win,
    // and an empty list differs from one of zeros.
    const struct {
        QList<double> levels;
        QString value;
    } cases[] = {
        { {}, QStringLiteral("Silent") },
        { { 0, 0, 0 }, QStringLiteral("0 percent") },
        { { 0.5, 0.999 }, QStringLiteral("99 percent") },
        { { 0.2, std::numeric_limits<double>::quiet_NaN(), -1 }, QStringLiteral("20 percent") },
        { { 1.4 }, QStringLiteral("100 percent") },
    };
    for (const auto &entry : cases)
        EXPECT_EQ(MeterLayout::accessibleValue(entry.levels), entry.value) << entry.value.toStdString();

    // 36 levels on 23 bars: the newest, loudest one is not drawn but is read.
    QList<double> levels(36, 0.1);
    // This is index 35, while the last of 23 bars takes index 34.
    levels.back() = 0.8;
    EXPECT_EQ(MeterLayout::accessibleValue(levels), QStringLiteral("80 percent"));
}

class MeterViewWidgetTest : public DeterministicViewFixture { };

TEST_F(MeterViewWidgetTest, DrawsTheRowCentredAndReadsItsValueOnDemand)
{
    QList<double> levels(36, 0.0);
    // One full level among zeros makes the first bar as high as the meter and leaves the second at
    // the minimum of 2.
    levels[0] = 1;
    MeterView meter(levels, Qt::red);
    meter.resize(70, 23);
    meter.show();
    const QList<QRectF> bars = meter.barRects();
    ASSERT_EQ(bars.size(), 23);
    EXPECT_DOUBLE_EQ(bars.front().left(), 0);
    EXPECT_NEAR(bars.back().right(), 70, 1e-9);
    EXPECT_DOUBLE_EQ(bars.front().height(), 23);
    EXPECT_DOUBLE_EQ(bars[1].height(), 2);
    EXPECT_DOUBLE_EQ(bars[1].center().y(), 11.5);

    meter.resize(20, 32);
    const QList<QRectF> narrow = meter.barRects();
    ASSERT_EQ(narrow.size(), 10);
    // Ten bars of 1 and nine gaps of 2 make 28, so centring in 20 starts the row at (20 - 28) / 2
    // = -4.
    EXPECT_NEAR(narrow.back().right() - narrow.front().left(), 28, 1e-9);
    EXPECT_DOUBLE_EQ(narrow.front().left(), -4) << "the wider row stays centred";

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&meter);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Microphone level"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("100 percent"));
    meter.setLevels({});
    // The interface obtained before the change gives the new value, so the text is not kept from
    // the earlier query.
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Silent"));
    EXPECT_TRUE(auditAccessibility(meter).isEmpty()) << auditAccessibility(meter).join(u'\n').toStdString();
}
}
