// SPDX-License-Identifier: GPL-3.0-or-later
#include "../ViewToolkitFixture.h"

#include <QuorvantisViews/toolkit/ProductScrollView.h>
#include <QuorvantisViews/toolkit/ScrollIndicatorSizing.h>

#include <tests/support/EventLoop.h>

#include <QApplication>
#include <QScrollBar>
#include <QStyle>

namespace {
using ProductScrollViewTest = ViewToolkitFixture;

// The thickness the application's style gives a scroll bar, read on each call so that the expected
// figures follow the style in use.
int regularExtent()
{
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// A scroll view of 200 by 150 whose content is larger both ways, shown.
struct ShownScrollView {
    // Without horizontalBar the view keeps the scroll bar policy and resizing it was built with.
    explicit ShownScrollView(DesktopSettings &settings, bool horizontalBar)
        : view(settings)
    {
        if (horizontalBar) {
            view.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            // The content then keeps its 400 by 600 instead of following the viewport, so it
            // overflows a view of 200 by 150 in both directions.
            view.setWidgetResizable(false);
        }
        auto *content = new QWidget;
        content->setMinimumSize(400, 600);
        content->resize(400, 600);
        view.setContent(content);
        view.resize(200, 150);
        view.show();
    }

    // Runs the loop until the bars are laid out at `extent` (the horizontal one only when asked).
    bool barsReach(int extent, bool horizontal)
    {
        // False when the loop's wait ends before the sizes match, so a caller has to check the
        // result.
        return runUntil([&] {
            // Thickness is the width of a vertical bar but the height of a horizontal one.
            return view.verticalScrollBar()->width() == extent
                && (!horizontal || view.horizontalScrollBar()->height() == extent);
        });
    }

    ProductScrollView view;
};

TEST_F(ProductScrollViewTest, BarsAreNarrowAndTakeTheStylesExtentExactlyWhileContrastIsIncreased)
{
    // Were the two extents equal, the waits below would succeed without any change of size.
    ASSERT_GT(regularExtent(), ScrollIndicatorSizing::narrowExtent);
    ShownScrollView shown(desktop, true);
    EXPECT_TRUE(shown.barsReach(ScrollIndicatorSizing::narrowExtent, true));

    desktop.set({ .increasedContrast = true });
    EXPECT_TRUE(shown.barsReach(regularExtent(), true));
    // The bar takes its room from the content: an extent of 14, say, would leave 186 of the 200.
    // The sum also requires that no frame surrounds the viewport.
    EXPECT_EQ(shown.view.viewport()->width(), 200 - regularExtent());

    desktop.set({});
    EXPECT_TRUE(shown.barsReach(ScrollIndicatorSizing::narrowExtent, true));
    EXPECT_EQ(shown.view.viewport()->width(), 200 - ScrollIndicatorSizing::narrowExtent);
}

TEST_F(ProductScrollViewTest, WithoutAHorizontalBarOnlyTheVerticalOneIsSized)
{
    ShownScrollView shown(desktop, false);
    EXPECT_TRUE(shown.barsReach(ScrollIndicatorSizing::narrowExtent, false));
    // A widget with no style of its own returns the application's, so equality shows that the
    // sizing left this bar alone.
    EXPECT_EQ(shown.view.horizontalScrollBar()->style(), QApplication::style());
    desktop.set({ .increasedContrast = true });
    EXPECT_TRUE(shown.barsReach(regularExtent(), false));
    EXPECT_EQ(shown.view.horizontalScrollBar()->style(), QApplication::style());
}

TEST_F(ProductScrollViewTest, SizingOutsideAScrollAreaDoesNothing)
{
    // A plain parent, so there are no scroll bars to find above the content.
    QWidget parent;
    auto *content = new QWidget(&parent);
    auto *sizing = new ScrollIndicatorSizing(desktop, *content);
    desktop.set({ .increasedContrast = true });
    // Called directly, so the check does not depend on the event loop having run.
    sizing->applySizing();
    EXPECT_EQ(parent.style(), QApplication::style());
}

TEST_F(ProductScrollViewTest, ContentMovedIntoAScrollAreaIsSizedThere)
{
    auto *content = new QWidget;
    content->setMinimumSize(100, 600);
    // Attached while the content has no parent; the scroll area arrives only with setWidget below,
    // which also makes the area the content's owner.
    new ScrollIndicatorSizing(desktop, *content);
    QScrollArea area;
    area.resize(200, 150);
    area.setWidget(content);
    area.show();
    // The content's minimum height of 600 overflows the 150 of the area, so a vertical bar is
    // needed and gets laid out.
    EXPECT_TRUE(runUntil([&] { return area.verticalScrollBar()->width() == ScrollIndicatorSizing::narrowExtent; }));
}
}
