// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/window/RecordingToolbarTitleView.h>

#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace RecordingToolbarTitleViewTest {

// A window with the sidebar button at its left and the title view at `origin`.
struct TitleWindow {
    // With the default right edge the anchor covers 92 to 120, so a title at 220 stands to its
    // right and one at 100 starts left of its edge.
    explicit TitleWindow(int origin, int anchorRight = 120)
    {
        window.resize(1000, 100);
        anchor.setGeometry(anchorRight - 28, 0, 28, 24);
        title.move(origin, 0);
        title.ownerWindow = &window;
        title.sidebarAnchor = &anchor;
    }

    // Declared before its two children so that it is destroyed after them; otherwise it would try
    // to delete members it does not own on the heap.
    QWidget window;
    QWidget anchor { &window };
    RecordingToolbarTitleView title { &window };
};

TEST(RecordingToolbarTitleView, TheTextLinesUpWithThePageAndTheWidthEndsBeforeTheActions)
{
    struct Case {
        const char *name;
        int origin;
        double windowWidth;
        double actionsWidth;
        bool sidebarVisible;
        double leading;
        double preferred;
    };
    // The rows agree with a leading inset of 236 less the origin, not below 0, or 0 with the
    // sidebar hidden. The preferred width is the window's width less the origin, the actions and
    // 32, held between the inset plus 40 and the inset plus 360. In the second row 600 - 220 - 134
    // - 32 = 214; in the fifth the same sum is -86, so the floor of 16 + 40 = 56 applies.
    const Case cases[] = {
        { "capped at the inset plus 360", 220, 1000, 134, true, 16, 376 },
        { "the space left before the actions", 220, 600, 134, true, 16, 214 },
        { "an origin of 200 is inset by 36", 200, 1000, 134, true, 36, 396 },
        { "a hidden sidebar insets nothing", 220, 1000, 134, false, 0, 360 },
        { "never below the inset plus 40", 220, 300, 134, true, 16, 56 },
        { "an origin past the content start", 300, 1000, 28, true, 0, 360 },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        TitleWindow shown(row.origin);
        shown.title.windowWidth = row.windowWidth;
        shown.title.actionsWidth = row.actionsWidth;
        shown.title.sidebarVisible = row.sidebarVisible;
        // The values set above take effect when the metrics are updated, so this comes after the
        // last of them.
        shown.title.updateLayoutMetrics();
        EXPECT_EQ(shown.title.leading(), row.leading);
        EXPECT_EQ(shown.title.minimumWidthBound(), row.leading + 40);
        EXPECT_EQ(shown.title.maximumWidthBound(), row.leading + 360);
        EXPECT_EQ(shown.title.preferredWidth(), row.preferred);
        EXPECT_EQ(shown.title.sizeHint().width(), int(row.preferred));
        EXPECT_EQ(shown.title.minimumWidth(), int(row.leading + 40));
    }
}

TEST(RecordingToolbarTitleView, HalfAPixelIsNeverApplied)
{
    TitleWindow shown(220);
    shown.title.windowWidth = 600;
    shown.title.actionsWidth = 134;
    shown.title.updateLayoutMetrics();
    ASSERT_EQ(shown.title.preferredWidth(), 214);

    shown.title.windowWidth = 600.5;
    shown.title.updateLayoutMetrics();
    // The new result would be 214.5, exactly half a pixel from the applied 214, and is dropped.
    // The next step gives 214.51, just over the half, and is taken.
    EXPECT_EQ(shown.title.preferredWidth(), 214);
    shown.title.windowWidth = 600.51;
    shown.title.updateLayoutMetrics();
    EXPECT_DOUBLE_EQ(shown.title.preferredWidth(), 214.51);
}

TEST(RecordingToolbarTitleView, TheOriginBesideTheAnchorIsRememberedOnce)
{
    TitleWindow shown(100);
    shown.title.updateLayoutMetrics();
    EXPECT_EQ(shown.title.attachedOrigin(), std::nullopt) << "left of the anchor's right edge";

    shown.title.move(220, 0);
    shown.title.updateLayoutMetrics();
    EXPECT_EQ(shown.title.attachedOrigin(), 220.0);
    // Still right of the anchor's edge at 120, so this position would qualify if the origin were
    // taken again. The inset stays 236 - 220 = 16 where 150 would give 86.
    shown.title.move(150, 0);
    shown.title.updateLayoutMetrics();
    EXPECT_EQ(shown.title.attachedOrigin(), 220.0) << "kept while the toolbar lays out again";
    EXPECT_EQ(shown.title.leading(), 16);
}

TEST(RecordingToolbarTitleView, ItsSummaryWritesEveryNumberAsADouble)
{
    // Built without a window or a layout pass, so it shows the starting values, with -1.0 written
    // for an origin not yet remembered.
    const RecordingToolbarTitleView fresh;
    EXPECT_TRUE(fresh.geometrySummary().contains(u"preferred=300.0, actions=28.0, origin=-1.0, window=false"_s))
        << fresh.geometrySummary().toStdString();
    EXPECT_EQ(RecordingToolbarTitleView::formatted(214.51), u"214.51"_s);
    EXPECT_EQ(RecordingToolbarTitleView::formatted(0.1), u"0.1"_s);
    // Large values switch to exponent form, and no decimal part is added to them, unlike the 300.0
    // above.
    EXPECT_EQ(RecordingToolbarTitleView::formatted(1e21), u"1e+21"_s);

    TitleWindow shown(220);
    EXPECT_TRUE(shown.title.geometrySummary().endsWith(u"window=true"_s));
}

}
