// SPDX-License-Identifier: GPL-3.0-or-later
#include "../ViewToolkitFixture.h"

#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

namespace {
// The advances are listed by digit, 0 to 9, so narrowOne has its 4 at index 1.
struct DigitCase {
    const char *name;
    std::array<qreal, 10> advances;
    DigitFont chosen;
};

// fractionalEqual shows that equal widths are enough and need not be whole pixels. lastDiffers has
// nine digits at 7 and the tenth at 7.5, so a comparison that stopped one short would wrongly keep
// the UI font.
const DigitCase kDigitCases[] = {
    { "allEqual", { 7, 7, 7, 7, 7, 7, 7, 7, 7, 7 }, DigitFont::uiFont },
    { "fractionalEqual", { 7.25, 7.25, 7.25, 7.25, 7.25, 7.25, 7.25, 7.25, 7.25, 7.25 }, DigitFont::uiFont },
    { "narrowOne", { 7, 4, 7, 7, 7, 7, 7, 7, 7, 7 }, DigitFont::fixedFont },
    { "lastDiffers", { 7, 7, 7, 7, 7, 7, 7, 7, 7, 7.5 }, DigitFont::fixedFont },
    { "allDifferent", { 6, 4, 6.5, 6.25, 7, 6.75, 6.6, 5.9, 6.8, 6.7 }, DigitFont::fixedFont },
};

class DigitFontRule : public testing::TestWithParam<DigitCase> {};

TEST_P(DigitFontRule, TakesTheUIFontOnlyWhenTheTenDigitsShareOneAdvance)
{
    EXPECT_EQ(chooseDigitFont(GetParam().advances), GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(Views, DigitFontRule, testing::ValuesIn(kDigitCases),
    [](const auto &info) { return std::string(info.param.name); });

using ProductFonts = ViewToolkitFixture;

TEST_F(ProductFonts, SizesInPixelsWithTheDesignsWeight)
{
    const QFont heading = productFont(ProductMetrics::heading, QFont::DemiBold);
    // A font sized in points reports a pixel size of -1, so this also checks the unit.
    EXPECT_EQ(heading.pixelSize(), 19);
    EXPECT_EQ(heading.weight(), QFont::DemiBold);
    EXPECT_EQ(heading.family(), QApplication::font().family());
    EXPECT_EQ(productFont(ProductMetrics::metadata).weight(), QFont::Normal);
}

TEST_F(ProductFonts, DejaVuSansDigitsLineUpSoTheUIFontStays)
{
    QFont dejaVu(QStringLiteral("DejaVu Sans"));
    dejaVu.setPixelSize(ProductMetrics::timer);
    // QFontInfo names the font actually matched, where QFont repeats the name asked for. Without
    // this check a substitute font could decide the result.
    ASSERT_EQ(QFontInfo(dejaVu).family(), QStringLiteral("DejaVu Sans")) << "fonts-dejavu-core is not installed";
    // QFont equality covers the size as well as the family, so the font must come back unchanged.
    EXPECT_EQ(monospacedDigitFont(dejaVu), dejaVu);
}
}
