// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/ProductToolbarSymbol.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <tests/QuorvantisViews/ViewToolkitFixture.h>

#include <QImage>
#include <QToolButton>

namespace {
// Checks that the pixmaps made by ProductToolbarSymbol carry the secondary colour in their own
// pixels, whatever palette surrounds them. One test asks for several symbols by name and counts
// the drawn pixels that stray from that colour. The other sets a pixmap as the icon of a button
// whose text colour is red, then compares the button with and without its icon. Both tests work on
// rendered pixels, and each passes its own TintedSymbolCache to the call, so no drawing is carried
// from one test to the other.
class ProductToolbarSymbolTest : public ViewToolkitFixture {};

// Pixels of `image` that are clearly drawn and whose colour is not `color`.
int toolbarSymbolPixelsOfOtherColour(const QImage &image, const QColor &color)
{
    // ARGB32 stores colour that is not multiplied by alpha, so a half-transparent edge pixel can
    // be compared with the full colour directly.
    const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    int others = 0;
    for (int y = 0; y < straight.height(); ++y) {
        for (int x = 0; x < straight.width(); ++x) {
            const QColor pixel = straight.pixelColor(x, y);
            // Faint edge pixels below alpha 96 are skipped, since little of their colour survives
            // rounding. Each channel may be off by 6: against a red of 100, 106 still matches and
            // 107 counts as another colour.
            if (pixel.alpha() >= 96
                && (qAbs(pixel.red() - color.red()) > 6 || qAbs(pixel.green() - color.green()) > 6
                    || qAbs(pixel.blue() - color.blue()) > 6))
                ++others;
        }
    }
    return others;
}

TEST_F(ProductToolbarSymbolTest, DrawsEachToolbarSymbolAtSixteenPixelsInTheSecondaryColour)
{
    QWidget widget;
    TintedSymbolCache symbols;
    // The expected colour is resolved for the same widget that is handed to the drawing call, so
    // both sides depend on the same palette.
    const QColor secondary = semanticColor(SemanticColor::secondary, widget);
    for (const char *name : { "doc.on.clipboard", "square.and.arrow.up", "pip.enter", "ellipsis.circle", "sidebar.left" }) {
        SCOPED_TRACE(name);
        const QPixmap image = ProductToolbarSymbol::image(QString::fromLatin1(name), widget, symbols);
        // A null pixmap has no pixels and would pass the colour count below with 0, so the test
        // stops here instead.
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(16, 16));
        EXPECT_EQ(toolbarSymbolPixelsOfOtherColour(image.toImage(), secondary), 0);
    }
}

TEST_F(ProductToolbarSymbolTest, KeepsItsColourInAButtonWhoseTextColourIsAnother)
{
    QToolButton button;
    QPalette palette = button.palette();
    palette.setColor(QPalette::ButtonText, Qt::red);
    palette.setColor(QPalette::WindowText, Qt::red);
    button.setPalette(palette);
    button.setIconSize(QSize(16, 16));
    button.resize(28, 28);
    // This grab is taken before the icon is set. Palette, icon size and button size are already
    // final, so a later difference between the two grabs comes from the icon.
    const QImage bare = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    TintedSymbolCache symbols;
    button.setIcon(QIcon(ProductToolbarSymbol::image(QStringLiteral("doc.on.clipboard"), button, symbols)));
    const QImage drawn = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int glyph = 0;
    int red = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor pixel = drawn.pixelColor(x, y);
            if (pixel != bare.pixelColor(x, y))
                ++glyph;
            // The bounds are loose enough to catch blended edges as well as pure red, which is
            // 255, 0, 0.
            if (pixel.red() > 160 && pixel.green() < 90 && pixel.blue() < 90)
                ++red;
        }
    }
    // Without a visible glyph the check for red would pass on an empty button.
    EXPECT_GT(glyph, 20);
    EXPECT_EQ(red, 0);
}
}
