// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/controls/RecordingMoreSymbol.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <tests/QuorvantisViews/ViewToolkitFixture.h>

#include <QImage>

namespace {
using RecordingMoreSymbolTest = ViewToolkitFixture;

// Renders the symbol onto a transparent image, collects the bounding box of its clearly visible
// pixels and checks their colour and position against the 28 × 24 frame.
TEST_F(RecordingMoreSymbolTest, CentresTheSecondaryEllipsisInAFrame28Wide)
{
    TintedSymbolCache symbols;
    const ViewContext context { .desktopSettings = &desktop, .symbols = &symbols };
    RecordingMoreSymbol symbol(24, context);
    EXPECT_EQ(symbol.size(), QSize(28, 24));
    EXPECT_TRUE(symbol.testAttribute(Qt::WA_TransparentForMouseEvents));

    QImage image(symbol.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the background transparent, so alpha alone
    // tells the symbol's pixels apart.
    symbol.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor secondary = semanticColor(SemanticColor::secondary, symbol);
    QRect drawn;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Faint edge pixels are skipped, as colour channels lose precision at low alpha.
            if (pixel.alpha() < 96)
                continue;
            // A null QRect united with another yields the other, so the first pixel starts the
            // box.
            drawn |= QRect(x, y, 1, 1);
            EXPECT_NEAR(pixel.red(), secondary.red(), 6) << x << ", " << y;
        }
    }
    // The 16 px symbol sits in the middle: 6 px to either side, 4 above and below.
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_GE(drawn.left(), 6);
    EXPECT_LE(drawn.right(), 21);
    EXPECT_GE(drawn.top(), 4);
    EXPECT_LE(drawn.bottom(), 19);
    // Columns 0 to 27 have their middle at 13.5.
    EXPECT_NEAR(drawn.center().x(), 13.5, 1.5);
}
}
