// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/preview/PreviewSessionDriver.h>
#include <QuorvantisApp/window/CompactRecordingPanel.h>
#include <QuorvantisApp/window/RecordingToolbarTitleView.h>
#include <QuorvantisApp/window/RecordingWindowPresenter.h>
#include <QuorvantisViews/toolbar/ProductToolbarActions.h>
#include <QuorvantisViews/toolkit/WindowAppearance.h>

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

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace MainWindowTest {

const ProductPage kFeedback = ProductPage::transcriptOf(u"preview-feedback"_s);

// The preview's window, its session on the sample Library.
struct PreviewWindow {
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
        std::dynamic_pointer_cast<PreviewSessionDriver>(launch.delegate->launchDriver())->active();
    }

    TestLaunch launch;
};

TEST(MainWindow, TheToolbarHoldsItsFourItemsInOrder)
{
    PreviewWindow preview;
    QStringList names;
    for (QAction *action : preview.launch.delegate->toolbar()->actions())
        names.append(preview.launch.delegate->toolbar()->widgetForAction(action)->objectName());
    EXPECT_EQ(names, ApplicationDelegate::toolbarDefaultItemIdentifiers());
    EXPECT_EQ(preview.launch.delegate->toolbar()->objectName(), u"quorvantis.window"_s);
    EXPECT_FALSE(preview.launch.delegate->toolbar()->isMovable());
    EXPECT_EQ(preview.launch.delegate->makeToolbarItem(u"quorvantis.unknown"_s), nullptr);
    EXPECT_EQ(preview.launch.delegate->recordingTitle(), &preview.title().label());
}

TEST(MainWindow, TheTitleShowsTheTranscriptsRecordingOnly)
{
    PreviewWindow preview;
    QLabel &label = *preview.launch.delegate->recordingTitle();
    preview.session().setPage(kFeedback);
    EXPECT_EQ(label.text(), u"Product feedback"_s);
    EXPECT_EQ(label.toolTip(), u"Product feedback"_s);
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
    const Case cases[] = {
        { ProductPage::recorder, false, 32 },  { kFeedback, false, 134 },         { ProductPage::library, true, 142 },
        { kFeedback, true, 244 },              { ProductPage::recorder, true, 32 },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.page.value() * 10 + row.capturing);
        PreviewWindow preview;
        preview.session().setPage(row.page);
        if (row.capturing)
            preview.launch.delegate->configureState(
                row.page == kFeedback ? u"recording-transcript"_s
                                      : row.page == ProductPage::library ? u"recording-library"_s : u"recording"_s,
                preview.launch.delegate->launchDriver());
        EXPECT_EQ(preview.title().actionsWidth, row.width);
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
    preview.session().toggleSidebar();
    EXPECT_EQ(button->accessibleName(), u"Show Sidebar"_s);
    EXPECT_EQ(button->toolTip(), u"Show Sidebar (Ctrl+Alt+S)"_s);
    EXPECT_FALSE(preview.title().sidebarVisible);
}

TEST(MainWindow, TheCompactPanelIsBuiltOnceAtTheTopOfTheScreen)
{
    PreviewWindow preview;
    CompactRecordingPanel &panel = preview.launch.delegate->compactPanel();
    EXPECT_EQ(&preview.launch.delegate->compactPanel(), &panel);
    EXPECT_EQ(panel.size(), QSize(540, 46));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(panel.pos(), QPoint(available.x() + available.width() / 2 - 270, available.top() + 29));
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
    shown.windowHandle()->requestActivate();
    ASSERT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() == shown.windowHandle(); }));
    panel.followApplicationState(Qt::ApplicationActive);
    EXPECT_FALSE(panel.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));

    shown.hide();
    panel.followApplicationState(Qt::ApplicationActive);
    EXPECT_TRUE(panel.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

TEST(MainWindow, TheChosenAppearanceReachesTheWindowAndThePanelOnly)
{
    PreviewWindow preview;
    CompactRecordingPanel &panel = preview.launch.delegate->compactPanel();
    const qint64 applicationPalette = QApplication::palette().cacheKey();

    preview.session().updatePreferences([](ProductPreferences &preferences) { preferences.appearance = AppAppearance::dark; });
    for (QWidget *window : { static_cast<QWidget *>(&preview.window()), static_cast<QWidget *>(&panel) }) {
        EXPECT_EQ(explicitAppearance(*window), ColorScheme::dark);
        EXPECT_LT(window->palette().color(QPalette::Window).lightness(), 128);
        EXPECT_LT(preview.launch.delegate->toolbar()->palette().color(QPalette::Window).lightness(), 128);
    }
    preview.session().updatePreferences([](ProductPreferences &preferences) { preferences.appearance = AppAppearance::system; });
    EXPECT_EQ(explicitAppearance(preview.window()), std::nullopt);
    EXPECT_EQ(explicitAppearance(panel), std::nullopt);
    EXPECT_FALSE(panel.testAttribute(Qt::WA_SetPalette));
    EXPECT_EQ(QApplication::palette().cacheKey(), applicationPalette);
}

TEST(MainWindow, ThePresenterShowsOneOfTheTwo)
{
    PreviewWindow preview;
    ApplicationDelegate &delegate = *preview.launch.delegate;
    QMainWindow &window = preview.window();

    EXPECT_FALSE(delegate.restoreCompactRecording()) << "not compact";
    preview.session().setCompact(true);
    EXPECT_FALSE(delegate.restoreCompactRecording()) << "compact but idle";
    preview.session().setCompact(false);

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
    delegate.windowPresenter()->setCompact(false);
    EXPECT_TRUE(delegate.restoreCompactRecording()) << "compact and busy";
    EXPECT_TRUE(delegate.compactPanel().isVisible());
    EXPECT_FALSE(window.isVisible());

    PreviewWindow checking({ u"--check-ui"_s });
    checking.startCapture();
    checking.session().setCompact(true);
    EXPECT_FALSE(checking.launch.delegate->restoreCompactRecording());
}

}
