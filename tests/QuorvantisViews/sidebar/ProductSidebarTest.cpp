// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/controls/SearchField.h>
#include <QuorvantisViews/library/RecordingActionMenu.h>
#include <QuorvantisViews/library/RecordingActions.h>
#include <QuorvantisViews/sidebar/ProductSidebar.h>
#include <QuorvantisViews/sidebar/ProfileButton.h>
#include <QuorvantisViews/sidebar/SidebarApplicationMode.h>
#include <QuorvantisViews/sidebar/SidebarRecentRow.h>
#include <QuorvantisViews/sidebar/SidebarRowButton.h>
#include <QuorvantisViews/sidebar/SidebarSettingsMode.h>
#include <QuorvantisViews/sidebar/SidebarUpdateButton.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeUpdaterCoordinator.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/KeyboardWalk.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/SidebarWindow.h>

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace ProductSidebarTest {
using Member = FakeSessionDriver::Member;

// Helpers for showing a sidebar over a scripted session and bringing it to rest. The tests change
// the session or click a row, call settle(), and then read the widgets, because the views follow
// the session's announcements with a delay.
class ProductSidebarTest : public DeterministicViewFixture {
protected:
    std::unique_ptr<SidebarWindow> showWindow(SessionScenario &scenario)
    {
        // The window works on the scenario's session, so a test has to declare the scenario before
        // the window and keep it alive for longer.
        auto window = std::make_unique<SidebarWindow>(scenario.session(), scenario.viewContext(desktop));
        // One fixed size gives each test the same layout.
        window->resize(480, 640);
        window->show();
        return window;
    }

    static void activate(QWidget &window)
    {
        // The window system grants activation some time after the request, and keyboard focus
        // depends on it. A fatal assertion needs a function returning void, and it ends this
        // helper but not the calling test.
        window.activateWindow();
        ASSERT_TRUE(runUntil([&] { return window.isActiveWindow(); }));
    }

    // The session's announcements have reached the views, and the driver calls they caused are made.
    static void settle(SessionScenario &scenario)
    {
        // A scheduled job can post events, and their handlers can schedule further jobs. Three
        // turns let such a chain run through a few links, where a single pass would stop after the
        // first.
        for (int turn = 0; turn < 3; ++turn) {
            scenario.scheduler().runPending();
            QApplication::processEvents();
        }
    }

    static QStringList recentNames(const SidebarApplicationMode &mode)
    {
        // The names keep the order of the rows, so comparing the list checks order and content
        // together.
        QStringList names;
        for (const SidebarRecentRow *row : mode.recentRows())
            names.append(row->button().accessibleName());
        return names;
    }

    static bool readsAsSelected(QWidget &row)
    {
        // This asks the accessibility interface, as a screen reader would, and can differ from the
        // row's own isSelected().
        return QAccessible::queryAccessibleInterface(&row)->state().selected;
    }
};

TEST_F(ProductSidebarTest, RecentRowsAreTheFirstFiveAndNoneWithoutRecordings)
{
    SessionScenario empty(QStringLiteral("ready"));
    auto none = showWindow(empty);
    const SidebarApplicationMode &emptyMode = none->sidebar().applicationMode();
    // Without recordings the heading goes too, so no empty section is left standing.
    EXPECT_TRUE(emptyMode.recentRows().isEmpty());
    EXPECT_FALSE(emptyMode.recentHeading().isVisible());

    SessionScenario library(QStringLiteral("library"));
    auto window = showWindow(library);
    const SidebarApplicationMode &mode = window->sidebar().applicationMode();
    EXPECT_TRUE(mode.recentHeading().isVisible());
    EXPECT_EQ(recentNames(mode), (QStringList { QStringLiteral("Open Ideas for the offsite"), QStringLiteral("Open Bug report"),
                                                QStringLiteral("Open Weekly summary"), QStringLiteral("Open Interview follow-up"),
                                                QStringLiteral("Open Release checklist") }));

    // A new recording at the front pushes the fifth out.
    QList<RecordingItem> recordings = library.session().recordings();
    // The new item goes into a copy of the session's list. The session itself learns of it from
    // the driver's event below.
    RecordingItem newest;
    newest.id = QStringLiteral("recording-new");
    newest.title = QStringLiteral("Weekly notes");
    newest.createdAt = ReferenceDate::fromDateTime(QDateTime(QDate(2025, 2, 1), QTime(9, 0), Qt::UTC));
    recordings.prepend(newest);
    // The event carries the whole list and not just the addition.
    library.driver().sendEvent(DriverEvent::library(recordings));
    // The fake scheduler runs nothing by itself, so the condition has to push its jobs along while
    // it waits.
    ASSERT_TRUE(runUntil([&] {
        library.scheduler().runPending();
        return library.session().recordings().size() == recordings.size();
    }));
    settle(library);
    // Five rows remain: the new one, then the former first four. "Release checklist", fifth
    // before, has dropped out.
    EXPECT_EQ(recentNames(mode).front(), QStringLiteral("Open Weekly notes"));
    EXPECT_EQ(recentNames(mode).back(), QStringLiteral("Open Interview follow-up"));
}

TEST_F(ProductSidebarTest, TheNavigationRowOfThePageIsSelectedAndOnATranscriptItsRecentRow)
{
    SessionScenario scenario(QStringLiteral("library"));
    auto window = showWindow(scenario);
    SidebarApplicationMode &mode = window->sidebar().applicationMode();
    struct Case {
        const char *name;
        ProductPage page;
        SidebarRowButton *selectedRow;
        // An index into the recent rows, with -1 for none of them. No index equals -1, so the loop
        // below then expects each row to be plain.
        int currentRecent;
    };
    // The cases point at the rows of the live window, so the window has to last as long as the
    // list.
    const QList<Case> cases {
        { "recorder", ProductPage::recorder, &mode.newRecordingRow(), -1 },
        { "library", ProductPage::library, &mode.libraryRow(), -1 },
        { "history", ProductPage::history, &mode.historyRow(), -1 },
        { "second recent", ProductPage::transcriptOf(QStringLiteral("recording-8")), nullptr, 1 },
        // Not among the first five: nothing highlighted.
        { "older transcript", ProductPage::transcriptOf(QStringLiteral("recording-1")), nullptr, -1 },
        { "help", ProductPage::help, nullptr, -1 },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        scenario.session().setPage(test.page);
        settle(scenario);
        // All three navigation rows are checked for each page, so a row that kept its highlight
        // from the case before would be caught.
        for (SidebarRowButton *row : { &mode.newRecordingRow(), &mode.libraryRow(), &mode.historyRow() }) {
            EXPECT_EQ(row->isSelected(), row == test.selectedRow) << row->text().toStdString();
            // For navigation rows the screen reader's view has to agree with what is drawn.
            EXPECT_EQ(readsAsSelected(*row), row == test.selectedRow) << row->text().toStdString();
        }
        for (int index = 0; index < mode.recentRows().size(); ++index) {
            SidebarRowButton &recent = mode.recentRows()[index]->button();
            EXPECT_EQ(recent.isSelected(), index == test.currentRecent) << index;
            EXPECT_EQ(recent.style().selectedOpacity, 0.055);
            EXPECT_FALSE(readsAsSelected(recent)) << "a recent row's highlight is no selection";
        }
    }
}

TEST_F(ProductSidebarTest, LibraryAsksForARefreshAlsoWhenItShowsAlready)
{
    SessionScenario scenario(QStringLiteral("library"));
    // The page is already the Library before the window exists, so the click cannot change it and
    // the extra refresh is its one visible effect.
    scenario.session().setPage(ProductPage::library);
    auto window = showWindow(scenario);
    settle(scenario);
    // Showing the page may have caused refreshes of its own, so the test counts from here and not
    // from zero.
    const qsizetype before = scenario.driver().callsOf(Member::refresh).size();
    window->sidebar().applicationMode().libraryRow().click();
    ASSERT_TRUE(runUntil([&] {
        scenario.scheduler().runPending();
        // Exactly one more call than before is wanted, and the scheduler is run on each try so
        // that the call can be made.
        return scenario.driver().callsOf(Member::refresh).size() == before + 1;
    }));
    EXPECT_EQ(scenario.session().page(), ProductPage::library);

    window->sidebar().applicationMode().historyRow().click();
    // The page changes within the click itself, so nothing has to be settled first.
    EXPECT_EQ(scenario.session().page(), ProductPage::history);
    window->sidebar().applicationMode().newRecordingRow().click();
    EXPECT_EQ(scenario.session().page(), ProductPage::recorder);
}

TEST_F(ProductSidebarTest, ARecentRowOpensItsTranscriptOnlyAtTheGenerationItWasShownWith)
{
    SessionScenario scenario(QStringLiteral("library"));
    auto window = showWindow(scenario);
    // The third row, index 2, stands for "recording-7". The name check that follows guards against
    // a changed order in the scenario.
    SidebarRecentRow &weekly = *window->sidebar().applicationMode().recentRows()[2];
    ASSERT_EQ(weekly.button().accessibleName(), QStringLiteral("Open Weekly summary"));
    weekly.button().click();
    EXPECT_EQ(scenario.session().page(), ProductPage::transcriptOf(QStringLiteral("recording-7")));

    // Leaving the transcript first makes the next click's result plain: the page either stays at
    // the recorder or jumps back.
    scenario.session().setPage(ProductPage::recorder);
    // An account change that came and went moved the Library on; the row is not shown again yet.
    scenario.session().setIsAccountTransitioning(true);
    // The flag is back where it started, yet the change still counts. With no settle() in between,
    // the row keeps the generation it was shown with.
    scenario.session().setIsAccountTransitioning(false);
    weekly.button().click();
    EXPECT_EQ(scenario.session().page(), ProductPage::recorder);

    // The refresh hands the rows the current generation, after which the same recording opens
    // again.
    settle(scenario);
    // The row is fetched anew, because a refresh may have put another object in its place.
    SidebarRecentRow &redrawn = *window->sidebar().applicationMode().recentRows()[2];
    redrawn.button().click();
    EXPECT_EQ(scenario.session().page(), ProductPage::transcriptOf(QStringLiteral("recording-7")));
}

TEST_F(ProductSidebarTest, ARecentRowsContextMenuHoldsTheLibraryRowsActions)
{
    SessionScenario scenario(QStringLiteral("library"));
    auto window = showWindow(scenario);
    const SidebarRecentRow &row = *window->sidebar().applicationMode().recentRows().front();
    // With this policy Qt emits a signal for the context menu request in place of calling the
    // widget's own handler.
    EXPECT_EQ(row.button().contextMenuPolicy(), Qt::CustomContextMenu);
    // A second set of actions for the same recording, built directly, serves as the model that the
    // row's menu has to match.
    RecordingActions libraryRow(scenario.session(), scenario.session().recordings().front(), false, 28,
                                scenario.viewContext(desktop));
    // Emitting aboutToShow runs what the menu does just before it opens, without opening it.
    // Separators become dashes, so the grouping is compared along with the texts.
    const auto entries = [](QMenu &menu) {
        Q_EMIT menu.aboutToShow();
        QStringList texts;
        for (const QAction *action : menu.actions())
            texts.append(action->isSeparator() ? QStringLiteral("—") : action->text());
        return texts;
    };
    const QStringList expected = entries(libraryRow.menu().menu());
    // Two empty menus would be equal, so an empty model has to fail here.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(entries(row.menu().menu()), expected);
}

TEST_F(ProductSidebarTest, EscapeOnTheSettingsPage)
{
    // The first four fields set the scene, and the last two say which page and which search text
    // must remain after one press of Escape.
    struct Case {
        const char *name;
        QString search;
        bool searchFocused;
        bool profilePresented;
        ProductPage page;
        QString searchAfter;
    };
    // Escape gives way in steps. An open profile menu takes it and the page stays. A focused
    // search with text is cleared and the page stays. In the other cases it leaves for the
    // recorder, and text in a search without focus is kept.
    const QList<Case> cases {
        { "a pane row focused", QString(), false, false, ProductPage::recorder, QString() },
        { "the empty search focused", QString(), true, false, ProductPage::recorder, QString() },
        { "the search focused with text", QStringLiteral("key"), true, false, ProductPage::settings, QString() },
        { "text in the search, a row focused", QStringLiteral("key"), false, false, ProductPage::recorder,
          QStringLiteral("key") },
        { "the profile menu open", QString(), false, true, ProductPage::settings, QString() },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        SessionScenario scenario(QStringLiteral("settings"));
        auto window = showWindow(scenario);
        // Without an active window the application has no focus widget, and the key press below
        // would have no target.
        activate(*window);
        SidebarSettingsMode &settings = window->sidebar().settingsMode();
        ASSERT_TRUE(settings.isVisible());
        settings.searchField().setText(test.search);
        // The focus goes either to the search's inner line edit or to the first pane row still
        // shown, which with "key" typed is a filtered list.
        if (test.searchFocused)
            settings.searchField().lineEdit().setFocus(Qt::TabFocusReason);
        else
            settings.shownPaneRows().front()->setFocus(Qt::TabFocusReason);
        scenario.session().setProfilePresented(test.profilePresented);
        // The views have to know of the profile menu before the key arrives.
        settle(scenario);

        // The key goes to whichever widget has the focus, as a real press would, so the test
        // covers the route from there to the page.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle(scenario);
        EXPECT_EQ(scenario.session().page(), test.page);
        EXPECT_EQ(settings.searchField().text(), test.searchAfter);
        // The window's stored text has to follow the field, since a new sidebar takes its search
        // from such a string.
        EXPECT_EQ(window->settingsSearch(), test.searchAfter);
    }
}

TEST_F(ProductSidebarTest, TheSettingsSearchFiltersThePanesAndOutlivesTheModeAndTheSidebar)
{
    SessionScenario scenario(QStringLiteral("settings"));
    scenario.session().setSettingsPage(SettingsPage::keyboard);
    // The sidebar gets this string by reference and keeps the search in it. It is declared before
    // the sidebar and outlives both sidebars made here.
    QString settingsSearch;
    auto sidebar = std::make_unique<ProductSidebar>(scenario.session(), settingsSearch, scenario.viewContext(desktop));
    sidebar->show();
    // A pointer and not a reference, because it is moved to the second sidebar's settings further
    // down.
    SidebarSettingsMode *settings = &sidebar->settingsMode();
    // An empty search lets all six panes through.
    ASSERT_EQ(settings->shownPaneRows().size(), 6);
    // paneRows() holds all panes in a fixed order, with Audio at 1 and the keyboard at 3, whereas
    // shownPaneRows() holds those the search lets through.
    EXPECT_TRUE(settings->paneRows()[3]->isSelected());
    EXPECT_TRUE(readsAsSelected(*settings->paneRows()[3]));
    EXPECT_FALSE(readsAsSelected(*settings->paneRows()[1]));

    // The match ignores case: "AU" finds "Audio" and none of the other five.
    settings->searchField().setText(QStringLiteral("AU"));
    ASSERT_EQ(settings->shownPaneRows().size(), 1);
    EXPECT_EQ(settings->shownPaneRows().front()->text(), QStringLiteral("Audio"));
    settings->shownPaneRows().front()->click();
    EXPECT_EQ(scenario.session().settingsPage(), SettingsPage::audio);
    settle(scenario);
    // The filter is still on, yet index 1 is still Audio, because filtering does not renumber
    // paneRows().
    EXPECT_TRUE(settings->paneRows()[1]->isSelected());
    EXPECT_FALSE(settings->paneRows()[3]->isSelected());

    settings->searchField().setText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(settings->shownPaneRows().isEmpty());
    // The heading is not a pane, so a search without any match must not hide it.
    EXPECT_FALSE(settings->findChild<QLabel *>()->isHidden()) << "\"Personal\" stays";

    // The text is typed before the page changes, so both the switch of modes and the new sidebar
    // below have something to preserve.
    settings->searchField().setText(QStringLiteral("key"));
    scenario.session().setPage(ProductPage::recorder);
    settle(scenario);
    EXPECT_FALSE(settings->isVisible());
    EXPECT_TRUE(sidebar->applicationMode().isVisible());
    scenario.session().setPage(ProductPage::settings);
    settle(scenario);
    EXPECT_EQ(settings->searchField().text(), QStringLiteral("key"));

    // The second sidebar is built before the assignment destroys the first, so for a moment both
    // share the string. The settings pointer is stale from here until it is set again.
    sidebar = std::make_unique<ProductSidebar>(scenario.session(), settingsSearch, scenario.viewContext(desktop));
    sidebar->show();
    settings = &sidebar->settingsMode();
    EXPECT_EQ(settings->searchField().text(), QStringLiteral("key"));
    // The restored text has to filter the new rows as well as appear in the field.
    ASSERT_EQ(settings->shownPaneRows().size(), 1);
    EXPECT_EQ(settings->shownPaneRows().front()->text(), QStringLiteral("Keyboard shortcuts"));

    settings->backButton().click();
    EXPECT_EQ(scenario.session().page(), ProductPage::recorder);
}

TEST_F(ProductSidebarTest, TheProfileButtonShowsTheAccountAndTogglesTheMenu)
{
    struct Case {
        const char *scenario;
        QString name;
        // Empty for a signed-in account, and the checks below use that to tell the two cases
        // apart.
        std::optional<QString> detail;
    };
    const QList<Case> cases {
        { "ready", QStringLiteral("Avery Quinn"), std::nullopt },
        { "ready-without-account", QStringLiteral("Sign in"), QStringLiteral("Free local mode") },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.scenario);
        SessionScenario scenario(QString::fromLatin1(test.scenario));
        auto window = showWindow(scenario);
        ProfileButton &profile = window->sidebar().profileButton();
        EXPECT_EQ(profile.name(), test.name);
        EXPECT_EQ(profile.detail(), test.detail);
        // Signed out, the name is a prompt, not a person's: the avatar shows no initials of it.
        EXPECT_EQ(profile.avatarName(), test.detail ? QString() : test.name);
        // The detail is added to the spoken name when there is one, as in "Profile and settings,
        // Sign in, Free local mode".
        EXPECT_EQ(profile.accessibleName(), test.detail ? QStringLiteral("Profile and settings, %1, %2").arg(test.name, *test.detail)
                                                       : QStringLiteral("Profile and settings, %1").arg(test.name));
        // The ring lies 4 px inside each edge, so a button of 200 by 48 gets a ring of 192 by 40.
        EXPECT_EQ(profile.focusRingBounds(), QRectF(profile.rect()).adjusted(4, 4, -4, -4));
        // Each click flips the session's flag at once, so two clicks open and close the menu.
        profile.click();
        EXPECT_TRUE(scenario.session().profilePresented());
        profile.click();
        EXPECT_FALSE(scenario.session().profilePresented());
    }
}

TEST_F(ProductSidebarTest, TheUpdateButtonFollowsTheSessionsCoordinator)
{
    SessionScenario scenario(QStringLiteral("ready"));
    QString settingsSearch;
    ProductSidebar sidebar(scenario.session(), settingsSearch, scenario.viewContext(desktop));
    sidebar.show();
    SidebarUpdateButton &button = sidebar.updateButton();
    // isHidden() tells whether the button itself was hidden, regardless of the state of its
    // parents.
    EXPECT_TRUE(button.isHidden()) << "no coordinator";

    FakeUpdaterCoordinator updater;
    scenario.session().updater = &updater;
    // Assigning the coordinator is a plain write to a field. This call gives the views a reason to
    // refresh, and the button picks up the coordinator then.
    scenario.session().setProfilePresented(false);
    settle(scenario);
    EXPECT_TRUE(button.isHidden()) << "no update";

    // The button listens to the coordinator directly, so its changes show without settle(). An
    // update that cannot be checked for yet leaves the button visible but disabled.
    updater.update({ .hasAvailableUpdate = true, .canCheck = false });
    EXPECT_FALSE(button.isHidden());
    EXPECT_FALSE(button.isEnabled()) << "a capture runs";
    updater.update({ .hasAvailableUpdate = true, .canCheck = true });
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Update Quorvantis"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("An update is available"));
    // At rest the button is a 32 px square, the measure for the wider hint under the pointer
    // below.
    EXPECT_EQ(button.size(), QSize(32, 32));

    // The enter and leave events are sent by hand, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(16, 16), QPointF(16, 16), QPointF(16, 16));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.hovered());
    EXPECT_GT(button.sizeHint().width(), 32) << "\"Update\" takes the arrow's place";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.hovered());

    button.click();
    // One click makes one check, so the hover and the state changes before it asked for none.
    EXPECT_EQ(updater.checks(), 1);

    // Another coordinator, found at the next refresh, is followed in place of the first.
    FakeUpdaterCoordinator next;
    // The new coordinator has announced no update, so the button has to hide although the first
    // one still offers one.
    scenario.session().updater = &next;
    scenario.session().setProfilePresented(false);
    settle(scenario);
    EXPECT_TRUE(button.isHidden());
    // The first coordinator announces again. A connection left over from it would bring the button
    // back.
    updater.update({ .hasAvailableUpdate = true, .canCheck = true });
    EXPECT_TRUE(button.isHidden()) << "the first one is no longer followed";
    // Both coordinators are declared after the scenario and are destroyed before it, so the
    // session must not be left holding a pointer to either.
    scenario.session().updater = nullptr;
}

TEST_F(ProductSidebarTest, BothModesPassTheAuditAndTabWalksTheApplicationMode)
{
    for (const char *state : { "library", "settings" }) {
        SCOPED_TRACE(state);
        SessionScenario scenario(QString::fromLatin1(state));
        auto window = showWindow(scenario);
        // The audit returns its findings as a list, and an empty one means that it found nothing.
        EXPECT_EQ(auditAccessibility(*window), QStringList());
    }

    // The recordings arrive after the sidebar was made, as they do at launch.
    SessionScenario scenario(QStringLiteral("ready"));
    auto window = showWindow(scenario);
    // This second scenario serves as a source of recordings. No window is opened on it.
    SessionScenario library(QStringLiteral("library"));
    scenario.driver().sendEvent(DriverEvent::library(library.session().recordings()));
    settle(scenario);
    // Five rows must be there before the walk, or a missing one would look like a fault in the tab
    // order.
    ASSERT_EQ(window->sidebar().applicationMode().recentRows().size(), 5);
    activate(*window);
    // The walk starts from a known row, and the window was activated first so that the row can
    // take the focus.
    window->sidebar().applicationMode().newRecordingRow().setFocus(Qt::TabFocusReason);
    // Qt puts newly made widgets at the end of the focus chain. The recent rows came after the
    // profile button, so the sidebar has to move them up between "Paste history" and the profile
    // for this order to hold.
    EXPECT_TRUE(walksInOrder(*window, { QStringLiteral("New recording"), QStringLiteral("Library"),
                                        QStringLiteral("Paste history"), QStringLiteral("Open Ideas for the offsite"),
                                        QStringLiteral("Open Bug report"), QStringLiteral("Open Weekly summary"),
                                        QStringLiteral("Open Interview follow-up"), QStringLiteral("Open Release checklist"),
                                        QStringLiteral("Profile and settings, Avery Quinn"), QStringLiteral("Update Quorvantis") }));
}
}
