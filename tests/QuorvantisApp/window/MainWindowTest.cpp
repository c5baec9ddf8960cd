// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/preview/PreviewSessionDriver.h>
#include <QuorvantisApp/window/CompactRecordingPanel.h>
#include <QuorvantisApp/window/RecordingToolbarTitleView.h>
#include <QuorvantisApp/window/RecordingWindowPresenter.h>
#include <QuorvantisViews/toolbar/ProductToolbarActions.h>
#include <QuorvantisViews/toolkit/WindowAppearance.h>
#include <QuorvantisViews/sidebar/ProductSidebar.h>
#include <QuorvantisViews/window/ProductRootView.h>

#include <tests/QuorvantisApp/TestLaunch.h>
#include <tests/support/EventLoop.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace MainWindowTest {

// Launches the application with test flags and checks how its main window, toolbar, recording
// title and compact panel follow the session. Tests change the page, sidebar, preferences or
// compact mode through the session or the window presenter, then read the resulting widgets. Those
// about focus first show and activate a window and wait for it to become active, since focus
// arrives through the event loop. A fresh launch per test, and per row in the table tests, keeps
// state from leaking between cases.
const ProductPage kFeedback = ProductPage::transcriptOf(u"preview-feedback"_s);

// The preview's window, its session on the sample Library.
struct PreviewWindow {
    // The launch is finished here because the accessors below dereference the window and the
    // toolbar without checking them.
    PreviewWindow(QStringList flags = { u"--preview"_s })
        : launch(flags)
    {
        launch.finishLaunching();
    }

    ProductSession &session() const { return launch.session(); }
    QMainWindow &window() const { return *launch.delegate->window(); }
    RecordingToolbarTitleView &title() const
    {
        return *launch.delegate->toolbar()->findChild<RecordingToolbarTitleView *>(ApplicationDelegate::titleItemID);
    }
    void startCapture() const
    {
        // The cast gives null for another kind of driver, so this may be called only on a launch
        // whose driver is the preview's.
        std::dynamic_pointer_cast<PreviewSessionDriver>(launch.delegate->launchDriver())->active();
    }

    TestLaunch launch;
};

TEST(MainWindow, TheToolbarHoldsItsFourItemsInOrder)
{
    PreviewWindow preview;
    QStringList names;
    // Names are gathered in the toolbar's action order and compared as a list, so a swapped pair
    // fails as surely as a missing item. Each action must have a widget, because its name is read
    // unchecked.
    for (QAction *action : preview.launch.delegate->toolbar()->actions())
        names.append(preview.launch.delegate->toolbar()->widgetForAction(action)->objectName());
    EXPECT_EQ(names, ApplicationDelegate::toolbarDefaultItemIdentifiers());
    EXPECT_EQ(preview.launch.delegate->toolbar()->objectName(), u"quorvantis.window"_s);
    EXPECT_FALSE(preview.launch.delegate->toolbar()->isMovable());
    EXPECT_EQ(preview.launch.delegate->makeToolbarItem(u"quorvantis.unknown"_s), nullptr);
    // Compares addresses: the delegate must hand out the very label inside the title view, not
    // another one with the same text.
    EXPECT_EQ(preview.launch.delegate->recordingTitle(), &preview.title().label());
}

TEST(MainWindow, TheTitleShowsTheTranscriptsRecordingOnly)
{
    PreviewWindow preview;
    QLabel &label = *preview.launch.delegate->recordingTitle();
    preview.session().setPage(kFeedback);
    EXPECT_EQ(label.text(), u"Product feedback"_s);
    EXPECT_EQ(label.toolTip(), u"Product feedback"_s);
    // Reads the label's own hidden flag, which does not depend on the window being on screen; this
    // test does not show it.
    EXPECT_FALSE(label.isHidden());
    EXPECT_EQ(preview.title().actionsWidth, 134);

    preview.session().setPage(ProductPage::recorder);
    EXPECT_EQ(label.text(), QString());
    EXPECT_EQ(label.toolTip(), QString());
    EXPECT_TRUE(label.isHidden()) << "a hidden label is not in the accessibility tree";
    EXPECT_EQ(preview.title().actionsWidth, 32);
}

// The width kept for the actions follows the page and the capture, as the actions' own rule says.
TEST(MainWindow, TheActionsWidthFollowsThePageAndTheCapture)
{
    struct Case {
        ProductPage page;
        bool capturing;
        double width;
    };
    // The capture widens the space on a transcript, from 134 to 244, but leaves the recorder at
    // 32.
    const Case cases[] = {
        { ProductPage::recorder, false, 32 },  { kFeedback, false, 134 },         { ProductPage::library, true, 142 },
        { kFeedback, true, 244 },              { ProductPage::recorder, true, 32 },
    };
    for (const Case &row : cases) {
        // Packs both inputs into one number for the failure message: the last digit is 1 while
        // capturing and 0 otherwise, and what stands before it is the page's value.
        SCOPED_TRACE(row.page.value() * 10 + row.capturing);
        PreviewWindow preview;
        preview.session().setPage(row.page);
        // Capturing rows use a named arrangement that matches their page, so the page set above
        // and the capture agree.
        if (row.capturing)
            preview.launch.delegate->configureState(
                row.page == kFeedback ? u"recording-transcript"_s
                                      : row.page == ProductPage::library ? u"recording-library"_s : u"recording"_s,
                preview.launch.delegate->launchDriver());
        EXPECT_EQ(preview.title().actionsWidth, row.width);
        // The literal widths pin the rule itself; this second check pins that the title view was
        // given the rule's result for the session as it now stands.
        EXPECT_EQ(preview.title().actionsWidth, ProductToolbarActions::width(preview.session()));
    }
}

TEST(MainWindow, TheSidebarButtonSaysWhatItDoes)
{
    PreviewWindow preview;
    const auto *button = preview.launch.delegate->toolbar()->findChild<QToolButton *>(ApplicationDelegate::sidebarItemID);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), u"Hide Sidebar"_s);
    EXPECT_EQ(button->toolTip(), u"Hide Sidebar (Ctrl+Alt+S)"_s);
    // The button found earlier is read again after the toggle, so its name and tooltip have to
    // change in place; a replaced button would leave the pointer stale.
    preview.session().toggleSidebar();
    EXPECT_EQ(button->accessibleName(), u"Show Sidebar"_s);
    EXPECT_EQ(button->toolTip(), u"Show Sidebar (Ctrl+Alt+S)"_s);
    EXPECT_FALSE(preview.title().sidebarVisible);
}

// The Tab stops of the window in the order Tab takes them, from the first of the focus chain.
QList<QWidget *> tabStops(QMainWindow &window)
{
    QList<QWidget *> stops;
    // The focus chain is a ring, so the walk ends when it comes back to the window it started
    // from.
    for (QWidget *next = window.nextInFocusChain(); next != &window; next = next->nextInFocusChain()) {
        // Visibility is asked relative to the window, so stops are found even when the window
        // itself has not been shown.
        if (next->isVisibleTo(&window) && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus))
            stops.append(next);
    }
    return stops;
}

// Tab goes as the eye does: the toolbar, the sidebar and the page, on a page built after the
// window too; the recording's menu button stands with the toolbar's others.
TEST(MainWindow, TabGoesThroughTheToolbarThenTheSidebarThenThePage)
{
    PreviewWindow preview;
    preview.session().setPage(kFeedback);
    // The page is made on the next turn and shown on the one after.
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
    auto &root = *preview.window().findChild<ProductRootView *>();
    QStringList toolbar;
    // 0: the toolbar, 1: the sidebar, 2: the page; each stop's part is at least the one before's.
    int part = 0;
    for (QWidget *stop : tabStops(preview.window())) {
        // A stop outside both the sidebar and the page area counts as the toolbar's, so a stray
        // widget elsewhere in the window would also turn up in the list of toolbar names.
        const int stopPart = root.sidebar().isAncestorOf(stop) ? 1 : root.pageArea().isAncestorOf(stop) ? 2 : 0;
        EXPECT_GE(stopPart, part) << stop->accessibleName().toStdString() << " comes after part " << part;
        // Keeps the furthest part reached. With parts 0, 2, 1, 1 both of the last two stops fail;
        // remembering just the previous stop would report the first of them alone.
        part = std::max(part, stopPart);
        if (stopPart == 0)
            toolbar.append(stop->accessibleName());
    }
    // Without this, a page that was not built yet would pass, since the order check has nothing to
    // say about missing stops.
    EXPECT_EQ(part, 2) << "the page has stops";
    EXPECT_EQ(toolbar, (QStringList { u"Hide Sidebar"_s, u"Copy transcript"_s, u"Export transcript"_s,
                                      u"Minimize to bar"_s, u"Recording actions"_s }));
}

// The relative luminance of an sRGB colour, as the contrast ratio of accessibility guidelines takes it.
double luminance(QColor colour)
{
    // Undoes the sRGB transfer curve on a channel from 0 to 1: a straight line near black and a
    // power curve above it. The weights below add up to 1, so white gives 1 and black gives 0.
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(QColor a, QColor b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black against
    // white gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The keyboard's ring on each toolbar button stands out from the toolbar at 3:1 or more, light and
// dark: the ring is read at the middle of the button's left edge, the toolbar beside the button.
TEST(MainWindow, TheToolbarButtonsFocusRingStandsOutFromTheToolbar)
{
    for (const AppAppearance appearance : { AppAppearance::light, AppAppearance::dark }) {
        SCOPED_TRACE(toString(appearance).toStdString());
        PreviewWindow preview;
        preview.session().updatePreferences([&](ProductPreferences &preferences) { preferences.appearance = appearance; });
        preview.session().setPage(kFeedback);
        preview.window().show();
        preview.window().activateWindow();
        // A widget has focus only in the active window, so the waits on the buttons below could
        // not succeed before this one.
        ASSERT_TRUE(runUntil([&] { return preview.window().isActiveWindow(); }));
        QToolBar &toolbar = *preview.launch.delegate->toolbar();
        for (QAbstractButton *button : toolbar.findChildren<QAbstractButton *>()) {
            // Buttons that are hidden or that Tab passes over cannot show the keyboard's ring, so
            // they are left out.
            if (!button->isVisible() || !(button->focusPolicy() & Qt::TabFocus))
                continue;
            SCOPED_TRACE(button->accessibleName().toStdString());
            // The reason matters as well as the focus: it tells the button that the focus came
            // from the keyboard, which is the case whose ring is measured.
            button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(runUntil([&] { return button->hasFocus(); }));
            const QImage grab = toolbar.grab().toImage();
            // Widget coordinates are used as image pixels, which agree at a device pixel ratio of
            // 1. A button 24 high is read at its column 0, row 12.
            const QPoint edge = button->mapTo(&toolbar, QPoint(0, button->height() / 2));
            const QColor ring = grab.pixelColor(edge);
            // Two pixels left of the button, so the toolbar must leave at least that much room
            // before its first button.
            const QColor beside = grab.pixelColor(edge - QPoint(2, 0));
            EXPECT_GE(contrast(ring, beside), 3.0) << ring.name().toStdString() << " on " << beside.name().toStdString();
        }
    }
}

TEST(MainWindow, TheCompactPanelIsBuiltOnceAtTheTopOfTheScreen)
{
    PreviewWindow preview;
    CompactRecordingPanel &panel = preview.launch.delegate->compactPanel();
    EXPECT_EQ(&preview.launch.delegate->compactPanel(), &panel);
    EXPECT_EQ(panel.size(), QSize(540, 46));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // 270 is half the panel's width of 540, which centres it: on an available area 1920 wide
    // starting at 0, the left edge is 960 - 270 = 690.
    EXPECT_EQ(panel.pos(), QPoint(available.x() + available.width() / 2 - 270, available.top() + 29));
    // Moved by hand first, so that a second placement by the accessor would show as a jump back.
    panel.move(10, 10);
    preview.launch.delegate->compactPanel();
    EXPECT_EQ(panel.pos(), QPoint(10, 10)) << "never placed again";

    panel.followApplicationState(Qt::ApplicationInactive);
    EXPECT_TRUE(panel.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

// The panel takes the focus only while a window of the application on screen has it: the main
// window hidden for the panel does not count, even while it is still the focus window.
TEST(MainWindow, TheCompactPanelAcceptsTheFocusOnlyBesideAShownFocusWindow)
{
    PreviewWindow preview;
    CompactRecordingPanel &panel = preview.launch.delegate->compactPanel();
    QWidget shown;
    shown.show();
    // The native window exists only once the widget has been shown, so the order of these two
    // calls matters.
    shown.windowHandle()->requestActivate();
    ASSERT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() == shown.windowHandle(); }));
    panel.followApplicationState(Qt::ApplicationActive);
    EXPECT_FALSE(panel.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));

    shown.hide();
    // The same state is passed again on purpose: the panel has to look at the focus window afresh
    // at each call, not just when the application's state changes.
    panel.followApplicationState(Qt::ApplicationActive);
    EXPECT_TRUE(panel.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

// In place of the main window in front, the panel takes the keyboard on its recording control;
// in place of a window behind another one, it leaves the keyboard where it is.
TEST(MainWindow, ThePanelTakesTheFocusOnlyInPlaceOfTheWindowInFront)
{
    PreviewWindow preview;
    ApplicationDelegate &delegate = *preview.launch.delegate;
    preview.window().show();
    preview.window().activateWindow();
    ASSERT_TRUE(runUntil([&] { return preview.window().isActiveWindow(); }));
    delegate.windowPresenter()->setCompact(true);
    CompactRecordingPanel &panel = delegate.compactPanel();
    EXPECT_TRUE(panel.takesFocus());
    EXPECT_FALSE(panel.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    ASSERT_TRUE(runUntil([&] { return panel.isActiveWindow(); }));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), u"Start recording"_s);

    // Going back to the main window also has to clear the panel's claim on the focus, or the
    // second half would start from the first half's answer.
    delegate.windowPresenter()->setCompact(false);
    EXPECT_FALSE(panel.takesFocus());
    QWidget other;
    other.show();
    // Puts another window in front, so the main window is no longer the active one when the panel
    // replaces it.
    other.activateWindow();
    ASSERT_TRUE(runUntil([&] { return other.isActiveWindow(); }));
    delegate.windowPresenter()->setCompact(true);
    EXPECT_FALSE(panel.takesFocus());
    EXPECT_TRUE(other.isActiveWindow());
}

TEST(MainWindow, TheChosenAppearanceReachesTheWindowAndThePanelOnly)
{
    PreviewWindow preview;
    CompactRecordingPanel &panel = preview.launch.delegate->compactPanel();
    // A palette's cache key changes when its contents are changed, so an equal key at the end
    // shows that the application's palette was left alone.
    const qint64 applicationPalette = QApplication::palette().cacheKey();

    preview.session().updatePreferences([](ProductPreferences &preferences) { preferences.appearance = AppAppearance::dark; });
    for (QWidget *window : { static_cast<QWidget *>(&preview.window()), static_cast<QWidget *>(&panel) }) {
        EXPECT_EQ(explicitAppearance(*window), ColorScheme::dark);
        // Lightness runs from 0 to 255, so below 128 means the darker half.
        EXPECT_LT(window->palette().color(QPalette::Window).lightness(), 128);
        EXPECT_LT(preview.launch.delegate->toolbar()->palette().color(QPalette::Window).lightness(), 128);
    }
    preview.session().updatePreferences([](ProductPreferences &preferences) { preferences.appearance = AppAppearance::system; });
    EXPECT_EQ(explicitAppearance(preview.window()), std::nullopt);
    EXPECT_EQ(explicitAppearance(panel), std::nullopt);
    // The attribute marks a widget with a palette of its own. It has to be cleared for the panel
    // to inherit the application's colours again.
    EXPECT_FALSE(panel.testAttribute(Qt::WA_SetPalette));
    EXPECT_EQ(QApplication::palette().cacheKey(), applicationPalette);
}

TEST(MainWindow, ThePresenterShowsOneOfTheTwo)
{
    PreviewWindow preview;
    ApplicationDelegate &delegate = *preview.launch.delegate;
    QMainWindow &window = preview.window();

    // Restoring needs both a compact session and a capture under way; the two refusals here drop
    // one condition at a time.
    EXPECT_FALSE(delegate.restoreCompactRecording()) << "not compact";
    preview.session().setCompact(true);
    EXPECT_FALSE(delegate.restoreCompactRecording()) << "compact but idle";
    preview.session().setCompact(false);

    // Starts from a minimized window, since leaving compact mode has to bring it back open and not
    // merely visible in the taskbar.
    window.showMinimized();
    delegate.windowPresenter()->setCompact(true);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(delegate.compactPanel().isVisible());
    delegate.windowPresenter()->setCompact(false);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(delegate.compactPanel().isVisible());

    preview.startCapture();
    preview.session().setCompact(true);
    // Puts the main window in front while the session still says compact, so the restore below has
    // a swap to make.
    delegate.windowPresenter()->setCompact(false);
    EXPECT_TRUE(delegate.restoreCompactRecording()) << "compact and busy";
    EXPECT_TRUE(delegate.compactPanel().isVisible());
    EXPECT_FALSE(window.isVisible());

    // The same compact and busy session as above, so the flag alone accounts for the refusal.
    PreviewWindow checking({ u"--check-ui"_s });
    checking.startCapture();
    checking.session().setCompact(true);
    EXPECT_FALSE(checking.launch.delegate->restoreCompactRecording());
}

}
