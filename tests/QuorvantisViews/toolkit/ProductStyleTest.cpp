// SPDX-License-Identifier: GPL-3.0-or-later
#include "../ViewToolkitFixture.h"

#include <QuorvantisViews/toolkit/ProductStyle.h>
#include <tests/support/MappedLibraries.h>

#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOption>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {
// In a process of its own: 0 when a menu bar was made without loading an image-format plugin.
[[noreturn]] void makeAMenuBar()
{
    const bool loadedBefore = isMappedLibrary(QStringLiteral("libqgif")) || isMappedLibrary(QStringLiteral("libqjpeg"));
    QMenuBar bar;
    const bool loadedAfter = isMappedLibrary(QStringLiteral("libqgif")) || isMappedLibrary(QStringLiteral("libqjpeg"));
    std::_Exit(loadedBefore ? 1 : loadedAfter ? 2 : 0);
}

// Fusion beneath the product's style, noting the palette of every slider it is asked to draw.
class SliderPalettes final : public QProxyStyle {
public:
    SliderPalettes()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override
    {
        if (control == CC_Slider)
            drawn.push_back(option->palette);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    mutable std::vector<QPalette> drawn;
};

// The palette Fusion was given for a new slider of `window`, drawn by `style`.
QPalette paletteOfANewSlider(QWidget &window, ProductStyle &style, const SliderPalettes &fusion, bool enabled = true)
{
    QSlider slider(Qt::Horizontal, &window);
    slider.setStyle(&style);
    slider.setEnabled(enabled);
    slider.resize(200, 22);
    QImage image(slider.size(), QImage::Format_ARGB32_Premultiplied);
    slider.render(&image);
    return fusion.drawn.empty() ? QPalette() : fusion.drawn.back();
}
}

using ProductStyleTest = ViewToolkitFixture;

// The arrows a menu bar or tool bar shows when its items do not fit: every size Fusion has, in
// either direction, drawn the same as Fusion draws them, in every mode.
TEST_F(ProductStyleTest, DrawsTheExtensionArrowsAsFusionDoes)
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ProductStyle style;
    for (const QStyle::StandardPixmap arrow :
         { QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton }) {
        for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
            QStyleOption option;
            option.direction = direction;
            const QIcon expected = fusion->standardIcon(arrow, &option);
            const QIcon drawn = style.standardIcon(arrow, &option);
            ASSERT_FALSE(expected.isNull());
            EXPECT_EQ(drawn.availableSizes(), expected.availableSizes());
            for (const int size : { 5, 8, 10, 14, 16, 20, 24, 32, 48 }) {
                for (const QIcon::Mode mode : { QIcon::Normal, QIcon::Disabled, QIcon::Active }) {
                    SCOPED_TRACE(testing::Message() << "arrow " << arrow << ", direction " << direction << ", size "
                                                    << size << ", mode " << mode);
                    EXPECT_EQ(drawn.pixmap(QSize(size, size), 1.0, mode).toImage(),
                              expected.pixmap(QSize(size, size), 1.0, mode).toImage());
                }
            }
        }
    }
}

TEST_F(ProductStyleTest, AMenuBarIsMadeWithoutLoadingEveryImageFormat)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(makeAMenuBar(), testing::ExitedWithCode(0), "");
}

// Fusion caches a slider's images under its palette's identity, and every widget under a window
// with a palette of its own holds a copy of its own: a slider made anew for each recording shown
// must reach Fusion with the palette of the one before, or every one adds images to the cache.
TEST_F(ProductStyleTest, NewSlidersOfOneWindowAreDrawnWithOnePalette)
{
    ProductStyle style;
    auto *fusion = new SliderPalettes;
    style.setBaseStyle(fusion);
    QWidget window;
    QPalette colours = window.palette();
    colours.setColor(QPalette::Window, Qt::darkCyan);
    window.setPalette(colours);

    const QPalette first = paletteOfANewSlider(window, style, *fusion);
    const QPalette second = paletteOfANewSlider(window, style, *fusion);
    ASSERT_EQ(fusion->drawn.size(), 2U);
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    EXPECT_EQ(second.color(QPalette::Window), QColor(Qt::darkCyan));

    // The colours are shared, the group the slider is drawn in is its own.
    const QPalette disabled = paletteOfANewSlider(window, style, *fusion, false);
    EXPECT_EQ(disabled.cacheKey(), first.cacheKey());
    EXPECT_EQ(disabled.currentColorGroup(), QPalette::Disabled);
}
