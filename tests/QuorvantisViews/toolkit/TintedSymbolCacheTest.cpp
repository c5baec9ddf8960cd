// SPDX-License-Identifier: GPL-3.0-or-later
#include "../ViewToolkitFixture.h"

#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QuorvantisPlatform/symbols/SymbolTable.h>

#include <QImage>
#include <QToolButton>

namespace {
using TintedSymbols = ViewToolkitFixture;

// The opaque colours of the drawing's painted pixels (alpha taken out).
QSet<QRgb> paintedColors(const QImage &image)
{
    // Only fully opaque pixels are collected. Antialiased edges can come back from rounding a step
    // away from the asked colour and would add false entries to the set.
    QSet<QRgb> colors;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                colors.insert(image.pixel(x, y));
    return colors;
}

TEST_F(TintedSymbols, EverySymbolIsDrawnInTheColourAndSizeAsked)
{
    TintedSymbolCache cache;
    const QColor orange(0xf0, 0x8c, 0x00);
    // Going through the whole table means that a symbol added to it is covered without a change
    // here.
    for (const Symbol &symbol : symbolTable()) {
        SCOPED_TRACE(symbol.name.data());
        const QPixmap drawing = cache.pixmap(symbol.name, orange, 16);
        EXPECT_EQ(drawing.deviceIndependentSize(), QSizeF(16, 16));
        const QSet<QRgb> colors = paintedColors(drawing.toImage());
        EXPECT_FALSE(colors.isEmpty());
        // The set must hold exactly one colour, so a single opaque pixel of another colour in the
        // drawing fails the row.
        EXPECT_EQ(colors, QSet<QRgb> { orange.rgba() });
    }
}

TEST_F(TintedSymbols, KeepsEachDrawingByNameColourAndSize)
{
    TintedSymbolCache cache;
    const QPixmap first = cache.pixmap(QStringLiteral("play.fill"), Qt::red, 16);
    // Copies of a QPixmap share their cacheKey, while pixmaps drawn separately have different
    // ones. Equal keys therefore prove that the second call returned the kept drawing, not a new
    // one that looks alike.
    EXPECT_EQ(cache.pixmap(QStringLiteral("play.fill"), Qt::red, 16).cacheKey(), first.cacheKey());
    // Each of these three calls changes one part of the key and leaves the other two as they were,
    // so a part missing from the lookup shows up in its own line.
    EXPECT_NE(cache.pixmap(QStringLiteral("play.fill"), Qt::blue, 16).cacheKey(), first.cacheKey());
    EXPECT_NE(cache.pixmap(QStringLiteral("play.fill"), Qt::red, 24).cacheKey(), first.cacheKey());
    EXPECT_NE(cache.pixmap(QStringLiteral("stop.fill"), Qt::red, 16).cacheKey(), first.cacheKey());
    // The size is in logical pixels and the last argument is the device pixel ratio: 24 at 2.0
    // gives 48 by 48 real pixels.
    EXPECT_EQ(cache.pixmap(QStringLiteral("play.fill"), Qt::red, 24, 2.0).size(), QSize(48, 48));
}

TEST_F(TintedSymbols, AGlyphKeepsItsColourInAButtonOfAnotherTextColour)
{
    TintedSymbolCache cache;
    QToolButton button;
    QPalette palette = button.palette();
    palette.setColor(QPalette::ButtonText, Qt::blue);
    palette.setColor(QPalette::WindowText, Qt::blue);
    button.setPalette(palette);
    button.setIcon(cache.icon(QStringLiteral("stop.fill"), Qt::red, 16));
    button.setIconSize(QSize(16, 16));
    button.resize(28, 28);

    // The grab also holds the button's background and frame, so the test asks whether a colour is
    // present instead of comparing the whole set as above.
    const QSet<QRgb> colors = paintedColors(button.grab().toImage());
    EXPECT_TRUE(colors.contains(QColor(Qt::red).rgba()));
    EXPECT_FALSE(colors.contains(QColor(Qt::blue).rgba()));
}
}
