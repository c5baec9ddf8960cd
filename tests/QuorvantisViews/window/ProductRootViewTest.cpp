// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/account/ProfileMenu.h>
#include <QuorvantisViews/account/ProfileMenuRow.h>
#include <QuorvantisViews/controls/EmptyPage.h>
#include <QuorvantisViews/help/HelpText.h>
#include <QuorvantisViews/help/ProductHelpPage.h>
#include <QuorvantisViews/library/LibraryPage.h>
#include <QuorvantisViews/library/PasteHistoryPage.h>
#include <QuorvantisViews/notices/ProductNoticeArea.h>
#include <QuorvantisViews/onboarding/AccountOnboardingView.h>
#include <QuorvantisViews/recorder/RecorderPage.h>
#include <QuorvantisViews/controls/SearchField.h>
#include <QuorvantisViews/sidebar/ProductSidebar.h>
#include <QuorvantisViews/sidebar/SidebarSettingsMode.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/transcript/TranscriptPage.h>
#include <QuorvantisViews/window/NoticeToast.h>
#include <QuorvantisViews/window/ProductRootView.h>
#include <QuorvantisViews/window/ProfileCard.h>
#include <QuorvantisViews/window/ProfileOverlay.h>
#include <QuorvantisViews/settings/ProductSettingsPage.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QApplication>
#include <QLabel>
#include <QResizeEvent>
#include <QTest>

#include <algorithm>
#include <functional>

namespace ProductRootViewTest {
using namespace std::chrono_literals;

// Drives a real root view over a scripted session and checks the result: which page and notice
// area stand in the page area, how the sidebar, profile menu and toast behave, and when pages are
// built, kept or dropped. A test names a scenario, gets a root over its session from showRoot,
// then changes the session directly or sends an event through the driver. settle follows, because
// announcements reach the views over several turns of the scheduler and the Qt event loop. The
// scenario has to outlive its root, since destroying a root can still write to the session, as the
// toast does with its notice.
class ProductRootViewTest : public DeterministicViewFixture {
protected:
    // The size is set before the window is shown, so the first layout already uses it. The window
    // is not activated here: a test that reads the application's focus widget has to activate the
    // root and wait for that itself.
    std::unique_ptr<ProductRootView> showRoot(SessionScenario &scenario, QSize size = { 1000, 640 })
    {
        auto root = std::make_unique<ProductRootView>(scenario.session(), scenario.viewContext(desktop));
        root->resize(size);
        root->show();
        settle(scenario);
        return root;
    }

    // The session's announcements have reached the views.
    static void settle(SessionScenario &scenario)
    {
        // One turn is not enough, since a scheduled task can post Qt events and an event can
        // schedule another task. Five rounds let such a chain run on; a change that needs more
        // rounds than that would not be visible to the assertions after it.
        for (int turn = 0; turn < 5; ++turn) {
            scenario.scheduler().runPending();
            QApplication::processEvents();
        }
    }

    // Waits until the session publishes the list, then lets the views catch up. The ASSERT leaves
    // only this helper when the wait fails, so the calling test runs on and fails at its own
    // checks.
    static void sendLibrary(SessionScenario &scenario, const QList<RecordingItem> &recordings)
    {
        scenario.driver().sendEvent(DriverEvent::library(recordings));
        ASSERT_TRUE(runUntil([&] {
            scenario.scheduler().runPending();
            const QList<RecordingItem> &published = scenario.session().recordings();
            // Only the count and the first recording's id and title are compared, so a change
            // further down a list of equal length would count as published at once. Callers
            // therefore change the head of the list or its length. For an empty list value(0)
            // yields a default item on both sides, and the comparison still works.
            return published.size() == recordings.size() && published.value(0).id == recordings.value(0).id
                && published.value(0).title == recordings.value(0).title;
        }));
        settle(scenario);
    }

    // The date is fixed and in UTC, so the item is the same on any machine and in any time zone.
    static RecordingItem recordingWithId(const QString &id)
    {
        RecordingItem recording;
        recording.id = id;
        recording.title = QStringLiteral("Arrived later");
        recording.createdAt = ReferenceDate::fromDateTime(QDateTime(QDate(2025, 2, 1), QTime(9, 0), Qt::UTC));
        return recording;
    }
};

// What the page area shows: the class of the page and whether a notice area of the root stands above it.
struct ShownPage {
    // Points at the class name in the page's static meta-object, so it stays readable after the
    // page itself is deleted. It is compared by content, not by address.
    const char *pageClass;
    bool hasNoticeArea;
};

ShownPage shownPage(const ProductRootView &root)
{
    return { root.page().metaObject()->className(), root.noticeArea() != nullptr };
}

// Each case reaches its state through the session or the driver and then checks three things: the
// page's class, whether the root has a notice area, and which kind the selection asks for. The
// kind is needed because the standard and the onboarding area both give a non-null pointer.
TEST_F(ProductRootViewTest, ShowsThePageTheSessionNamesUnderItsNoticeArea)
{
    struct Case {
        const char *name;
        const char *state;
        std::function<void(SessionScenario &)> reach;
        ShownPage expected;
        RootPageSelection::NoticeArea noticeArea;
    };
    using NoticeArea = RootPageSelection::NoticeArea;
    const QList<Case> cases {
        { "recorder with an account", "ready", [](SessionScenario &) {}, { "RecorderPage", true }, NoticeArea::standard },
        { "no account, idle", "ready-without-account", [](SessionScenario &) {}, { "AccountOnboardingView", true },
          NoticeArea::onboarding },
        { "no account, idle, an unresolved capture", "ready-without-account",
          [](SessionScenario &scenario) {
              // The flag is set before the session setter is called, so whatever the setter sets
              // off already finds the capture unresolved. With the same "ready-without-account"
              // state, this is what turns the expected page from AccountOnboardingView into
              // RecorderPage.
              scenario.driver().unresolvedCapture = true;
              scenario.session().setErrorMessage(std::nullopt);
          },
          { "RecorderPage", true }, NoticeArea::standard },
        { "transcript of a listed recording", "library",
          [](SessionScenario &scenario) { scenario.session().setPage(ProductPage::transcriptOf(QStringLiteral("recording-1"))); },
          { "TranscriptPage", true }, NoticeArea::standard },
        { "transcript of an unlisted recording", "library",
          [](SessionScenario &scenario) { scenario.session().setPage(ProductPage::transcriptOf(QStringLiteral("gone"))); },
          { "EmptyPage", true }, NoticeArea::standard },
        { "library", "library", [](SessionScenario &scenario) { scenario.session().setPage(ProductPage::library); },
          { "LibraryPage", false }, NoticeArea::none },
        { "history", "paste-history", [](SessionScenario &scenario) { scenario.session().setPage(ProductPage::history); },
          { "PasteHistoryPage", false }, NoticeArea::none },
        { "settings", "settings", [](SessionScenario &) {}, { "ProductSettingsPage", false }, NoticeArea::none },
        { "help without an account", "ready-without-account",
          [](SessionScenario &scenario) { scenario.session().setPage(ProductPage::help); }, { "ProductHelpPage", false },
          NoticeArea::none },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh scenario and root for each case keep one case's page or error from leaking into
        // the next. The root is declared second and so is destroyed first, while its session still
        // exists.
        SessionScenario scenario(QString::fromLatin1(test.state));
        auto root = showRoot(scenario);
        test.reach(scenario);
        settle(scenario);
        const ShownPage shown = shownPage(*root);
        EXPECT_STREQ(shown.pageClass, test.expected.pageClass);
        EXPECT_EQ(shown.hasNoticeArea, test.expected.hasNoticeArea);
        // Cast to int so that a mismatch prints as two plain numbers.
        EXPECT_EQ(int(root->selection().noticeArea), int(test.noticeArea));
        if (root->noticeArea()) {
            // In the page's column above it, pushing it down.
            EXPECT_EQ(root->noticeArea()->parentWidget(), root->page().parentWidget());
            // QRect::bottom() is the last row inside the rectangle, top + height - 1. An area 40
            // high at the top of the column ends at row 39 with the page starting at 40, and an
            // area of no height gives -1 against 0, so both pass.
            EXPECT_LE(root->noticeArea()->geometry().bottom(), root->page().geometry().top());
        }
    }
}

// The page can change its class while the session's page stays the recorder: it depends on the
// snapshot too. Counting pageChanged proves that the swap was not caused by a page announcement.
TEST_F(ProductRootViewTest, ACaptureStartedElsewhereReplacesTheAccountScreenWithoutAPageChange)
{
    SessionScenario scenario(QStringLiteral("ready-without-account"));
    auto root = showRoot(scenario);
    ASSERT_NE(qobject_cast<AccountOnboardingView *>(&root->page()), nullptr);
    int pageChanges = 0;
    // The root is the context object, so the connection ends with it.
    QObject::connect(&scenario.session(), &ProductSession::pageChanged, root.get(), [&] { ++pageChanges; });

    scenario.driver().sendEvent(DriverEvent::snapshot(SessionSnapshot { .phase = RecordingPhase::recording }));
    // The event reaches the session by way of the scheduler, so the predicate runs pending work
    // itself on each try instead of only watching the snapshot.
    ASSERT_TRUE(runUntil([&] {
        scenario.scheduler().runPending();
        return scenario.session().snapshot().isBusy();
    }));
    settle(scenario);
    EXPECT_NE(qobject_cast<RecorderPage *>(&root->page()), nullptr);
    EXPECT_EQ(pageChanges, 0);
    EXPECT_EQ(scenario.session().page(), ProductPage(ProductPage::recorder));
}

// The transcript's id is unknown when the root is built, so an EmptyPage stands in. The later
// library event alone has to replace it, with no further setPage call.
TEST_F(ProductRootViewTest, AnUnavailableTranscriptIsReplacedWhenItsRecordingArrives)
{
    SessionScenario scenario(QStringLiteral("library"));
    const QString id = QStringLiteral("recording-late");
    scenario.session().setPage(ProductPage::transcriptOf(id));
    auto root = showRoot(scenario);
    auto *empty = qobject_cast<EmptyPage *>(&root->page());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->titleLabel().text(), QStringLiteral("Recording unavailable"));
    EXPECT_EQ(empty->detailLabel().text(), QStringLiteral("Choose a recording from your library."));

    // A copy of the session's list; changing it leaves the session untouched until sendLibrary
    // delivers it.
    QList<RecordingItem> recordings = scenario.session().recordings();
    recordings.prepend(recordingWithId(id));
    sendLibrary(scenario, recordings);
    auto *transcript = qobject_cast<TranscriptPage *>(&root->page());
    ASSERT_NE(transcript, nullptr);
    EXPECT_EQ(transcript->item().id, id);

    // A newer copy of the same recording refreshes the page in place.
    recordings.first().title = QStringLiteral("Renamed");
    sendLibrary(scenario, recordings);
    // The same pointer means the page was refreshed rather than rebuilt, so state held in its
    // widgets survives a change of title.
    EXPECT_EQ(&root->page(), transcript);
    EXPECT_EQ(transcript->item().title, QStringLiteral("Renamed"));
}

TEST_F(ProductRootViewTest, APageIsBuiltAnewOnReturnAndKeptWhileItStays)
{
    SessionScenario scenario(QStringLiteral("library"));
    scenario.session().setPage(ProductPage::library);
    auto root = showRoot(scenario);
    QWidget *library = &root->page();
    // Tells when the old page is deleted. Comparing addresses would not do, because a page built
    // later may be given the same memory; for that reason the last check looks at the class and
    // not at a different pointer.
    QPointer<QWidget> watched(library);

    // Publications within the page refresh it in place.
    scenario.session().setErrorMessage(QStringLiteral("Export failed. Disk is full."));
    // mid(1) drops the first recording, so the page gets a list that really differs and still has
    // to stay the same object.
    sendLibrary(scenario, scenario.session().recordings().mid(1));
    EXPECT_EQ(&root->page(), library);

    scenario.session().setPage(ProductPage::history);
    settle(scenario);
    EXPECT_TRUE(watched.isNull()) << "the page left is dropped";
    scenario.session().setPage(ProductPage::library);
    settle(scenario);
    EXPECT_NE(qobject_cast<LibraryPage *>(&root->page()), nullptr);
}

// A new page is made on one turn and shown on a later one; one the session has left by then is
// dropped without being shown, and the page the session is on is shown (or kept) instead.
TEST_F(ProductRootViewTest, APageMadeForAPageLeftBeforeItShowsIsDropped)
{
    SessionScenario scenario(QStringLiteral("library"));
    scenario.session().setPage(ProductPage::library);
    auto root = showRoot(scenario);
    QWidget *library = &root->page();
    // Goes one turn at a time and stops as soon as a history page exists anywhere in the
    // application, shown or not. settle would not do here: it runs all its turns without looking,
    // and could go past the moment between making the page and showing it. Returns null after ten
    // turns without a page.
    const auto madeHistoryPage = [&]() -> QPointer<PasteHistoryPage> {
        for (int turn = 0; turn < 10; ++turn) {
            scenario.scheduler().runPending();
            QApplication::processEvents();
            for (QWidget *widget : QApplication::allWidgets()) {
                if (auto *history = qobject_cast<PasteHistoryPage *>(widget))
                    return history;
            }
        }
        return nullptr;
    };

    scenario.session().setPage(ProductPage::history);
    QPointer<PasteHistoryPage> history = madeHistoryPage();
    ASSERT_FALSE(history.isNull());
    // Guards the premise: if the page were already visible, leaving it would test an ordinary page
    // change instead of a page dropped before it showed.
    ASSERT_FALSE(history->isVisible());
    scenario.session().setPage(ProductPage::library);
    settle(scenario);
    EXPECT_TRUE(history.isNull());
    EXPECT_EQ(&root->page(), library) << "the shown page is kept";

    // The second round leaves for a third page instead of going back, so the waiting history page
    // must go and the help page must be built and shown in its place.
    scenario.session().setPage(ProductPage::history);
    history = madeHistoryPage();
    ASSERT_FALSE(history.isNull());
    scenario.session().setPage(ProductPage::help);
    settle(scenario);
    EXPECT_TRUE(history.isNull());
    EXPECT_NE(qobject_cast<ProductHelpPage *>(&root->page()), nullptr);
    EXPECT_TRUE(root->page().isVisible());
}

// Showing a page lays out its parents at once: the new page has the page area to itself by then,
// so it is laid out once, at the area's whole size, rather than beside the page that goes and again.
TEST_F(ProductRootViewTest, ANewPageIsLaidOutOnceAtTheWholeSizeOfThePageArea)
{
    // Records each resize delivered to a history page. Installed on the application, it sees the
    // events of a page that does not exist yet when the filter is set, which a filter on the page
    // itself could not.
    struct PageSizes : QObject {
        QList<QSize> sizes;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // The event type is checked first, which makes the cast to QResizeEvent valid below.
            if (event->type() == QEvent::Resize && qobject_cast<PasteHistoryPage *>(watched))
                sizes.append(static_cast<QResizeEvent *>(event)->size());
            // False lets the event go on to its receiver; true would swallow it and change the
            // layout being measured.
            return false;
        }
    } history;
    SessionScenario scenario(QStringLiteral("library"));
    scenario.session().setPage(ProductPage::library);
    auto root = showRoot(scenario);
    qApp->installEventFilter(&history);
    scenario.session().setPage(ProductPage::history);
    settle(scenario);
    qApp->removeEventFilter(&history);
    ASSERT_NE(qobject_cast<PasteHistoryPage *>(&root->page()), nullptr);
    // The whole list is compared, so a second resize fails the test even if the page ends at the
    // right size.
    EXPECT_EQ(history.sizes, QList<QSize>{root->pageArea().size()});
}

// The search text belongs to the root and not to a page or the visible sidebar, so it has to
// survive leaving settings, hiding the sidebar, showing it and opening another pane. The steps run
// in that order on one root, each starting from the state the last one left.
TEST_F(ProductRootViewTest, SettingsSearchOutlivesPagesAndTheHiddenSidebar)
{
    SessionScenario scenario(QStringLiteral("settings"));
    auto root = showRoot(scenario);
    EXPECT_TRUE(root->settingsSearch().isEmpty());
    root->sidebar().settingsMode().searchField().setText(QStringLiteral("key"));
    // Read without settling: typing in the field updates the root's copy at once.
    ASSERT_EQ(root->settingsSearch(), QStringLiteral("key"));
    for (const std::function<void()> &step : QList<std::function<void()>> {
             [&] { scenario.session().setPage(ProductPage::library); },
             [&] { scenario.session().setIsSidebarVisible(false); },
             [&] { scenario.session().setIsSidebarVisible(true); },
             [&] { scenario.session().openSettings(SettingsPage::audio); },
         }) {
        step();
        settle(scenario);
        EXPECT_EQ(root->settingsSearch(), QStringLiteral("key"));
    }
    // The field is looked up again rather than held from before the steps, so the check also holds
    // if the sidebar builds a new one that takes its text from the root.
    EXPECT_EQ(root->sidebar().settingsMode().searchField().text(), QStringLiteral("key"));
}

TEST_F(ProductRootViewTest, AHiddenSidebarLeavesTheWholeWidthToThePageAndShowsNoMenu)
{
    SessionScenario scenario(QStringLiteral("library"));
    auto root = showRoot(scenario);
    // The area starts at x = 221, after the sidebar's columns 0 to 219 and the hairline in column
    // 220. Column 220 is the one sampled below once the sidebar is hidden.
    EXPECT_EQ(root->pageArea().geometry().left(), 221) << "the sidebar and its hairline";

    scenario.session().setIsSidebarVisible(false);
    settle(scenario);
    EXPECT_FALSE(root->sidebar().isVisible());
    EXPECT_EQ(root->pageArea().geometry(), root->rect());

    // No hairline: the column where it was is the content background.
    const QImage image = ViewCapture::render(*root, root->size(), ColorScheme::dark);
    const QColor background = ProductMaterialBackground::color(ProductMaterialBackground::Material::contentBackground, ColorScheme::dark);
    EXPECT_EQ(image.pixelColor(220, 5), background);
    EXPECT_EQ(image.pixelColor(220, 5), image.pixelColor(230, 5));

    scenario.session().setProfilePresented(true);
    settle(scenario);
    // The session accepts the flag while the sidebar is hidden, but the root builds no overlay for
    // it. The flag is then cleared by hand, so that the next part starts from a closed menu.
    EXPECT_EQ(root->profileOverlay(), nullptr);
    scenario.session().setProfilePresented(false);

    // Hiding the sidebar clears the menu's flag, so showing it again opens nothing.
    scenario.session().setIsSidebarVisible(true);
    settle(scenario);
    scenario.session().setProfilePresented(true);
    settle(scenario);
    ASSERT_NE(root->profileOverlay(), nullptr);
    scenario.session().setIsSidebarVisible(false);
    settle(scenario);
    // Checked before the sidebar returns as well as after, which shows that hiding is what clears
    // the flag.
    EXPECT_FALSE(scenario.session().profilePresented());
    scenario.session().setIsSidebarVisible(true);
    settle(scenario);
    EXPECT_FALSE(scenario.session().profilePresented());
    EXPECT_EQ(root->profileOverlay(), nullptr);
}

TEST_F(ProductRootViewTest, TheProfileMenuClosesOnEveryWayOut)
{
    struct Case {
        const char *name;
        std::function<void(ProductRootView &, SessionScenario &)> act;
        // The page expected afterwards; without a value the page is not checked, since that way
        // out only closes the menu.
        std::optional<ProductPage> page;
    };
    const QList<Case> cases {
        { "a click outside the card",
          [](ProductRootView &root, SessionScenario &) {
              QTest::mouseClick(root.profileOverlay(), Qt::LeftButton, {}, QPoint(600, 300));
          },
          std::nullopt },
        { "a click on the sidebar beside the card",
          [](ProductRootView &root, SessionScenario &) {
              // Inside the sidebar, which is 220 wide, and 20 above the bottom edge, so below the
              // card, which ends 50 above it. The click goes to the overlay because it covers the
              // sidebar too.
              QTest::mouseClick(root.profileOverlay(), Qt::LeftButton, {}, QPoint(215, root.height() - 20));
          },
          std::nullopt },
        { "Escape inside the card",
          [](ProductRootView &, SessionScenario &) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); },
          std::nullopt },
        { "a page change", [](ProductRootView &, SessionScenario &scenario) { scenario.session().setPage(ProductPage::history); },
          ProductPage::history },
        { "a row of the menu",
          [](ProductRootView &root, SessionScenario &) {
              for (ProfileMenuRow *row : root.profileOverlay()->card().menu().rows()) {
                  // The row is found by its title, so the order of the menu may change. If the
                  // title changes, nothing is clicked and the checks after the action fail.
                  if (row->title() == QStringLiteral("Help & feedback"))
                      row->click();
              }
          },
          ProductPage::help },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        SessionScenario scenario(QStringLiteral("library"));
        auto root = showRoot(scenario);
        root->activateWindow();
        // QApplication::focusWidget() only reports a widget in the active window, and both the
        // focus check and the Escape case depend on it.
        ASSERT_TRUE(runUntil([&] { return root->isActiveWindow(); }));
        scenario.session().setProfilePresented(true);
        settle(scenario);
        ASSERT_NE(root->profileOverlay(), nullptr);
        EXPECT_TRUE(root->profileOverlay()->card().isAncestorOf(QApplication::focusWidget())) << "the card takes the focus";
        test.act(*root, scenario);
        settle(scenario);
        EXPECT_FALSE(scenario.session().profilePresented());
        EXPECT_EQ(root->profileOverlay(), nullptr);
        if (test.page) {
            EXPECT_EQ(scenario.session().page(), *test.page);
        }
    }
}

TEST_F(ProductRootViewTest, AnEqualPageOrSidebarAnnouncementOrAClickOnTheCardLeavesTheMenuOpen)
{
    SessionScenario scenario(QStringLiteral("library"));
    auto root = showRoot(scenario);
    // The three setters run without settling between them, so the views learn of the open menu
    // together with the page and sidebar values that have not changed. Closing on the mere call,
    // instead of on a real change, would fail here.
    scenario.session().setProfilePresented(true);
    scenario.session().setPage(scenario.session().page());
    scenario.session().setIsSidebarVisible(true);
    settle(scenario);
    EXPECT_TRUE(scenario.session().profilePresented());
    ASSERT_NE(root->profileOverlay(), nullptr);

    // Nor does a click on the card itself, beside its rows.
    QTest::mouseClick(&root->profileOverlay()->card(), Qt::LeftButton, {}, QPoint(2, 2));
    settle(scenario);
    EXPECT_TRUE(scenario.session().profilePresented());
    EXPECT_NE(root->profileOverlay(), nullptr);
}

// The colour at `point` differs from `expected` by more than the references' tolerance.
bool differs(const QImage &image, QPoint point, const QColor &expected)
{
    // Takes the largest difference of the three colour channels and ignores alpha. Against an
    // expected 250, a value of 242 differs by 8 and still matches, while 241 counts as different.
    const QColor actual = image.pixelColor(point);
    return std::max({ std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                      std::abs(actual.blue() - expected.blue()) })
        > 8;
}

// Measures the card in the rendered image instead of trusting its geometry. Each scan starts two
// or so pixels inside an expected edge and moves outwards while the next pixel still has the
// popover colour, so it stops on the card's last pixel.
TEST_F(ProductRootViewTest, TheCardSits8PixelsFromTheLeadingEdgeAnd50AboveTheBottom)
{
    SessionScenario scenario(QStringLiteral("library"));
    auto root = showRoot(scenario);
    scenario.session().setProfilePresented(true);
    settle(scenario);
    ASSERT_NE(root->profileOverlay(), nullptr);
    const QImage image = ViewCapture::render(*root, QSize(1000, 640), ColorScheme::light);
    const QColor card = ProductMaterialBackground::color(ProductMaterialBackground::Material::popover, ColorScheme::light);
    // The bottom margin fixes the top: a card 300 high would start at 640 - 50 - 300 = 290 and
    // fill rows 290 to 589.
    const QRect expected(8, 640 - 50 - root->profileOverlay()->card().height(), ProfileMenu::cardWidth,
                         root->profileOverlay()->card().height());

    // From inside the card's padding outwards, the card's material ends at its outer rectangle.
    const int middle = expected.center().y();
    int left = 8 + 2;
    // The bound keeps the scan inside the image if the card's colour runs to the edge; the check
    // after it then fails with the edge's position. The other two scans are bounded in the same
    // way.
    while (left > 0 && !differs(image, QPoint(left - 1, middle), card))
        --left;
    EXPECT_EQ(left, 8);
    const int column = expected.center().x();
    int bottom = 640 - 50 - 2;
    while (bottom < 639 && !differs(image, QPoint(column, bottom + 1), card))
        ++bottom;
    // Rows count from 0, so with 50 free rows at the bottom of 640 the card's last row is 589. The
    // scan starts at 588 and should take one step.
    EXPECT_EQ(bottom, 640 - 50 - 1);
    int right = expected.right() - 2;
    while (right < 999 && !differs(image, QPoint(right + 1, middle), card))
        ++right;
    EXPECT_EQ(right, 8 + ProfileMenu::cardWidth - 1);
}

// A step of a toast timeline: at `at`, set the notice (when `set` holds a value), then expect it.
struct ToastStep {
    // Counted from the start of the case, not from the step before.
    std::chrono::milliseconds at;
    // The two levels differ: an empty outer optional leaves the notice alone, while an outer one
    // holding an empty inner one clears it. An empty QString is a third case, a notice that is set
    // and has no text.
    std::optional<std::optional<QString>> set;
    std::optional<QString> expected;
};

TEST_F(ProductRootViewTest, EachNoticeShowsTwoSecondsFromItsOwnStart)
{
    const QString copied = QStringLiteral("Copied to clipboard");
    const QString exported = QStringLiteral("Exported");
    struct Case {
        const char *name;
        QList<ToastStep> steps;
    };
    // The times show when the two seconds start over. A different text at 1500 ms lasts until 3500
    // ms, but the same text set again at 1500 ms still ends at 2000 ms. A notice cleared at 500 ms
    // and set again at 1000 ms ends at 3000 ms, so the first wait must not take it away at 2000
    // ms.
    const QList<Case> cases {
        { "one notice",
          { { 0ms, copied, copied }, { 1999ms, std::nullopt, copied }, { 2000ms, std::nullopt, std::nullopt } } },
        { "a different notice at 1.5 s",
          { { 0ms, copied, copied },
            { 1500ms, exported, exported },
            { 2000ms, std::nullopt, exported },
            { 3499ms, std::nullopt, exported },
            { 3500ms, std::nullopt, std::nullopt } } },
        { "the same text again at 1.5 s",
          { { 0ms, copied, copied }, { 1500ms, copied, copied }, { 2000ms, std::nullopt, std::nullopt } } },
        { "an empty notice", { { 0ms, QString(), QString() }, { 2000ms, std::nullopt, std::nullopt } } },
        { "cleared by someone else, then set again later",
          { { 0ms, copied, copied },
            { 500ms, std::optional<QString>(), std::nullopt },
            { 1000ms, copied, copied },
            { 2000ms, std::nullopt, copied },
            { 3000ms, std::nullopt, std::nullopt } } },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        SessionScenario scenario(QStringLiteral("ready"));
        auto root = showRoot(scenario);
        std::chrono::milliseconds now = 0ms;
        for (const ToastStep &step : test.steps) {
            SCOPED_TRACE(step.at.count());
            // The scheduler advances by a span while steps hold absolute times, so the difference
            // is passed: from 1999 ms to 2000 ms it moves by 1 ms. Steps must be in ascending
            // order.
            scenario.scheduler().advance(step.at - now);
            now = step.at;
            if (step.set)
                scenario.session().setNotice(*step.set);
            settle(scenario);
            EXPECT_EQ(scenario.session().notice(), step.expected);
            // Visibility follows whether a notice exists, not whether it has text, so an empty
            // string still shows the toast.
            EXPECT_EQ(root->toast().isVisible(), step.expected.has_value());
        }
    }
}

TEST_F(ProductRootViewTest, TheToastIsOneUnfocusableElementNamedWithItsTextAtTheBottomCentre)
{
    SessionScenario scenario(QStringLiteral("ready"));
    auto root = showRoot(scenario);
    // The second text replaces the first while the toast is up, and being empty it also tests the
    // smallest toast.
    for (const QString &text : { QStringLiteral("Copied to clipboard"), QString() }) {
        scenario.session().setNotice(text);
        settle(scenario);
        const NoticeToast &toast = root->toast();
        ASSERT_TRUE(toast.isVisible());
        EXPECT_EQ(toast.accessibleName(), text);
        EXPECT_EQ(toast.focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(toast.findChildren<QWidget *>().isEmpty());
        // With a height of 640 the last row is 640 - 18 - 1 = 621, leaving 18 free rows beneath.
        EXPECT_EQ(toast.geometry().bottom(), root->height() - 18 - 1);
        EXPECT_EQ(toast.geometry().center().x(), root->rect().center().x());
        // In whole pixels this allows a width of exactly the two paddings, which is what an empty
        // text may leave. The height must be greater than its paddings, so even an empty toast
        // keeps room for a line.
        EXPECT_GT(toast.width(), 2 * NoticeToast::horizontalPadding - 1);
        EXPECT_GT(toast.height(), 2 * NoticeToast::verticalPadding);
    }
}

TEST_F(ProductRootViewTest, AWaitCutShortByTheToastGoingAwayClearsOnlyItsOwnText)
{
    const QString copied = QStringLiteral("Copied to clipboard");
    SessionScenario shown(QStringLiteral("ready"));
    auto root = showRoot(shown);
    shown.session().setNotice(copied);
    settle(shown);
    root.reset();
    // No settling after the reset: the notice has to be cleared while the root is being destroyed,
    // as no view is left to do it later.
    EXPECT_EQ(shown.session().notice(), std::nullopt);

    // Replaced before the toast saw it: the new text stays.
    SessionScenario replaced(QStringLiteral("ready"));
    root = showRoot(replaced);
    replaced.session().setNotice(copied);
    settle(replaced);
    // Deliberately not settled, so the toast still holds the old text when it goes. It compares
    // that with the session's notice and leaves a different one alone.
    replaced.session().setNotice(QStringLiteral("Exported"));
    root.reset();
    EXPECT_EQ(replaced.session().notice(), QStringLiteral("Exported"));
}

TEST_F(ProductRootViewTest, TheContentNeverLaysOutSmallerThan800By520)
{
    SessionScenario scenario(QStringLiteral("library"));
    auto root = showRoot(scenario, QSize(400, 300));
    // The request for 400 by 300 is raised to the minimum in both directions.
    EXPECT_EQ(root->size(), QSize(800, 520));
    for (bool sidebar : { false, true }) {
        scenario.session().setIsSidebarVisible(sidebar);
        settle(scenario);
        // Tried with the sidebar hidden and shown, since the minimum must not depend on it. The
        // size is read straight after the call, so it must be limited at once and not by a later
        // layout.
        root->resize(640, 480);
        EXPECT_GE(root->width(), 800);
        EXPECT_GE(root->height(), 520);
    }
}

// A help page is measured in idle time soon after the window is made: that page is never shown and
// goes once measured, and the help page a person opens afterwards shows each paragraph whole.
TEST_F(ProductRootViewTest, MeasuresAHelpPageInIdleTimeAndLeavesNothingBehind)
{
    SessionScenario scenario(QStringLiteral("ready"));
    auto root = showRoot(scenario);
    // A page being measured has no parent and so appears among the top-level widgets, whereas a
    // help page shown in the root is a child and is not counted.
    const auto measuredPage = [] {
        const QList<QWidget *> tops = QApplication::topLevelWidgets();
        return std::any_of(tops.begin(), tops.end(), [](QWidget *top) { return qobject_cast<ProductHelpPage *>(top); });
    };
    // Both waits are needed in this order. Waiting only for the page to be absent would succeed at
    // once, before it had been made.
    ASSERT_TRUE(runUntil(measuredPage));
    ASSERT_TRUE(runUntil([&] { return !measuredPage(); }));

    scenario.session().setPage(ProductPage::help);
    settle(scenario);
    const QList<HelpText *> texts = root->page().findChildren<HelpText *>();
    ASSERT_FALSE(texts.isEmpty());
    for (const HelpText *text : texts) {
        EXPECT_TRUE(text->isVisible());
        // A plain label with the same text, font and wrapping serves as the measure. Its height
        // for the paragraph's width is what the whole text needs, so an equal height means that no
        // line is cut off and no gap is left.
        QLabel label;
        label.setTextFormat(Qt::RichText);
        label.setText(text->text());
        label.setWordWrap(true);
        label.setFont(text->font());
        EXPECT_EQ(text->height(), label.heightForWidth(text->width())) << text->plainText().toStdString();
    }
}

}
