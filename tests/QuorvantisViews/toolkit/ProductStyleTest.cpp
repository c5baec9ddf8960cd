// SPDX-License-Identifier: GPL-3.0-or-later
#include "../ViewToolkitFixture.h"

#include <QuorvantisViews/toolkit/ProductStyle.h>
#include <tests/support/MappedLibraries.h>

#include <QApplication>
#include <QMenuBar>
#include <QStyleFactory>
#include <QStyleOption>

#include <cstdlib>
#include <memory>

namespace {
// In a process of its own: 0 when a menu bar was made without loading an image-format plugin.
[[noreturn]] void makeAMenuBar()
{
    const bool loadedBefore = isMappedLibrary(QStringLiteral("libqgif")) || isMappedLibrary(QStringLiteral("libqjpeg"));
    QMenuBar bar;
    const bool loadedAfter = isMappedLibrary(QStringLiteral("libqgif")) || isMappedLibrary(QStringLiteral("libqjpeg"));
    std::_Exit(loadedBefore ? 1 : loadedAfter ? 2 : 0);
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
