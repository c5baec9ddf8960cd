// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/session/DurationText.h>
#include <QuorvantisViews/controls/EmptyPage.h>
#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/controls/SearchField.h>
#include <QuorvantisViews/library/LibraryList.h>
#include <QuorvantisViews/library/LibraryPage.h>
#include <QuorvantisViews/library/LibrarySearchIndexer.h>
#include <QuorvantisViews/library/RecordingActionMenu.h>
#include <QuorvantisViews/library/RecordingActions.h>
#include <QuorvantisViews/library/RecordingOpenButton.h>
#include <QuorvantisViews/library/RecordingRow.h>
#include <QuorvantisViews/toolkit/DayLabel.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/SessionScenario.h>

#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QLineEdit>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace LibraryPageTest {
using Member = FakeSessionDriver::Member;

class LibraryPageTest : public DeterministicViewFixture {
protected:
    SessionScenario scenario { QStringLiteral("library") };
    ProductSession &session = scenario.session();

    void settle(const std::function<bool()> &reached) { ASSERT_TRUE(scenario.advanceUntil(reached)); }

    std::unique_ptr<LibraryPage> showPage(QSize size = { 720, 560 })
    {
        auto page = std::make_unique<LibraryPage>(session, scenario.viewContext(desktop));
        page->resize(size);
        page->show();
        // A search scans the index, which is made off the main thread.
        EXPECT_TRUE(scenario.advanceUntil([&] { return page->searchIndex().index() != nullptr; }));
        return page;
    }

    static QStringList rowIds(const LibraryPage &page)
    {
        QStringList ids;
        for (RecordingRow *row : page.list().rows())
            ids.append(row->recordingId());
        return ids;
    }

    // A Library of `count` recordings, one every hour back from the scenario's clock.
    void publishRecordings(int count)
    {
        const QDateTime now = scenario.scheduler().clock().currentDateTime();
        QList<RecordingItem> recordings;
        for (int index = 0; index < count; ++index) {
            RecordingItem item;
            item.id = QStringLiteral("many-%1").arg(index);
            item.title = QStringLiteral("Recording %1").arg(index);
            item.createdAt = ReferenceDate::fromDateTime(now.addSecs(-3600 * index));
            item.duration = 60;
            recordings.append(item);
        }
        scenario.driver().sendEvent(DriverEvent::library(recordings));
        settle([&] { return session.recordings().size() == count; });
    }
};

TEST_F(LibraryPageTest, ListsTheLibraryUnderDayHeadingsAndFiltersAsTyped)
{
    auto page = showPage();
    ASSERT_EQ(page->content(), LibraryContent::list);
    EXPECT_EQ(page->filtered().size(), SessionScenario::kLibraryRecordings);
    EXPECT_EQ(page->emptyPage(), nullptr);
    const QStringList headings = page->list().headings();
    ASSERT_FALSE(headings.isEmpty());
    EXPECT_EQ(headings.front(), QStringLiteral("Today"));
    // A screen reader meets the rows in the order shown, each day's heading before the first, also
    // once rows scrolled away and made again.
    const auto read = [&] {
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&page->list());
        QStringList texts;
        for (int index = 0; index < list->childCount(); ++index) {
            QAccessibleInterface *child = list->child(index);
            if (child->state().invisible)
                continue;
            if (auto *row = qobject_cast<RecordingRow *>(child->object()))
                texts.append(row->recordingId());
            else if (!child->text(QAccessible::Name).isEmpty())
                texts.append(QStringLiteral("[%1]").arg(child->text(QAccessible::Name)));
        }
        return texts.join(u' ').toStdString();
    };
    const auto shown = [&] {
        QStringList texts;
        const LibraryArrangement &arrangement = page->list().arrangement();
        const QDateTime now = scenario.scheduler().clock().currentDateTime();
        for (const RecordingRow *row : page->list().rows()) {
            const int index = arrangement.indexOf(row->recordingId());
            if (arrangement.placements().at(index).heading) {
                const QDateTime created = arrangement.entries().at(index).createdAt.toDateTime();
                texts.append(QStringLiteral("[%1]").arg(dayLabel(created, now)));
            }
            texts.append(row->recordingId());
        }
        return texts.join(u' ').toStdString();
    };
    EXPECT_EQ(read(), shown());
    EXPECT_EQ(read().substr(0, 7), "[Today]");
    EXPECT_EQ(auditAccessibility(*page).join(u'\n').toStdString(), "");
    page->list().focusRow(0);
    EXPECT_EQ(read(), shown());

    page->searchField().setText(QStringLiteral("zzz-nothing"));
    EXPECT_EQ(page->content(), LibraryContent::noMatch);
    ASSERT_NE(page->emptyPage(), nullptr);
    EXPECT_EQ(page->emptyPage()->titleLabel().text(), QStringLiteral("No recordings found"));
    EXPECT_EQ(auditAccessibility(*page).join(u'\n').toStdString(), "");

    page->searchField().clearButton().click();
    EXPECT_EQ(page->content(), LibraryContent::list);
    EXPECT_EQ(page->emptyPage(), nullptr);
    EXPECT_EQ(page->filtered(), session.recordings());
}

// The index is made off the main thread for each list the session announces; one whose list was
// replaced while it was made is dropped, and a search typed meanwhile waits for the newest.
TEST_F(LibraryPageTest, TheSearchIndexFollowsTheNewestLibrary)
{
    LibrarySearchIndexer indexer(session);
    QSignalSpy ready(&indexer, &LibrarySearchIndexer::indexReady);
    EXPECT_EQ(indexer.index(), nullptr);
    settle([&] { return indexer.index() != nullptr; });
    EXPECT_FALSE(indexer.index()->filtered(QStringLiteral("OFFSITE")).isEmpty());

    auto page = showPage();
    ready.clear();
    QList<RecordingItem> renamed = session.recordings();
    renamed.first().title = QStringLiteral("Weekly notes");
    scenario.driver().sendEvent(DriverEvent::library(session.recordings().mid(1)));
    scenario.driver().sendEvent(DriverEvent::library(renamed));
    page->searchField().setText(QStringLiteral("weekly NOTES"));
    settle([&] { return !ready.isEmpty() && page->filtered().size() == 1; });
    EXPECT_EQ(ready.size(), 1) << "the index of the replaced list was dropped";
    EXPECT_EQ(page->filtered().first().id, renamed.first().id);
    EXPECT_EQ(indexer.index()->filtered(QStringLiteral("weekly notes")).size(), 1);
}

// What the indexer lets go of is freed on its pool's thread: Libraries replaced faster than they
// are indexed leave the index of the newest, and an indexer that goes while its pool still frees
// and makes indexes leaves nothing behind that fails later.
TEST_F(LibraryPageTest, AnIndexerOvertakenAndGoneWhileItWorksLeavesTheNewestIndex)
{
    for (int round = 0; round < 3; ++round) {
        auto indexer = std::make_unique<LibrarySearchIndexer>(session);
        settle([&] { return indexer->index() != nullptr; });
        QList<RecordingItem> renamed = session.recordings();
        for (int change = 0; change < 4; ++change) {
            renamed.first().title = QStringLiteral("Weekly notes %1").arg(change);
            scenario.driver().sendEvent(DriverEvent::library(renamed));
            settle([&] { return session.recordings().first().title == renamed.first().title; });
        }
        settle([&] { return indexer->index() != nullptr; });
        EXPECT_EQ(indexer->index()->filtered(QStringLiteral("weekly notes 3")).size(), 1);
        EXPECT_TRUE(indexer->index()->filtered(QStringLiteral("weekly notes 2")).isEmpty());
        ASSERT_NE(indexer->arrangement(), nullptr);
        EXPECT_EQ(indexer->arrangement()->entries(), session.recordings());

        scenario.driver().sendEvent(DriverEvent::library(session.recordings().mid(1)));
        settle([&] { return indexer->index() == nullptr; });
        indexer.reset();
    }
}

// A Library read again keeps the index and the arrangement made for it as far as it is unchanged:
// a search finds what each list holds, and the days are those of its recordings as they are now.
TEST_F(LibraryPageTest, ALibraryReadAgainKeepsWhatWasMadeForItAsFarAsItIsUnchanged)
{
    struct Reread {
        const char *what;
        std::function<void(RecordingItem &)> change;
        bool arrangementKept;
    };
    const QList<Reread> rereads {
        { "unchanged", [](RecordingItem &) {}, true },
        { "a new transcript", [](RecordingItem &item) { item.segments = { { QUuid::createUuid(), 0, QStringLiteral("Harbour lights") } }; }, true },
        { "renamed", [](RecordingItem &item) { item.title = QStringLiteral("Weekly notes"); }, true },
        { "made a day earlier", [](RecordingItem &item) { item.createdAt.secondsSinceReferenceDate -= 86400; }, false },
    };
    LibrarySearchIndexer indexer(session);
    settle([&] { return indexer.index() != nullptr; });
    for (const Reread &reread : rereads) {
        SCOPED_TRACE(reread.what);
        const QList<RecordingItem> before = session.recordings();
        const QList<LibraryDayPlacement> placed = indexer.arrangement()->placements();
        QList<RecordingItem> read = before;
        reread.change(read.last());
        QSignalSpy ready(&indexer, &LibrarySearchIndexer::indexReady);
        scenario.driver().sendEvent(DriverEvent::library(read));
        settle([&] { return !ready.isEmpty(); });

        EXPECT_EQ(indexer.arrangement()->entries(), read);
        EXPECT_EQ(indexer.arrangement()->placements().isSharedWith(placed), reread.arrangementKept);
        EXPECT_EQ(indexer.arrangement()->placements(), libraryDayPlacements(read));
        const QString lastTitle = read.last().title;
        EXPECT_EQ(indexer.index()->filtered(QString()), read);
        ASSERT_EQ(indexer.index()->filtered(lastTitle.toUpper()).size(), 1);
        EXPECT_EQ(indexer.index()->filtered(lastTitle.toUpper()).first().id, read.last().id);
        EXPECT_EQ(indexer.index()->filtered(QStringLiteral("harbour")).size(), read.last().text().contains(QStringLiteral("Harbour")) ? 1 : 0);
    }
}

// A page opened once the window's indexer has the Library shows the arrangement made as it
// arrived; a Library read again keeps what the list shows, and a changed one is arranged afresh.
TEST_F(LibraryPageTest, ShowsTheLibraryAsArrangedWhenItArrived)
{
    LibrarySearchIndexer indexer(session);
    settle([&] { return indexer.arrangement() != nullptr; });
    ViewContext context = scenario.viewContext(desktop);
    context.librarySearch = &indexer;
    LibraryPage page(session, context);
    page.resize(720, 560);
    page.show();
    const QList<LibraryDayPlacement> arrived = indexer.arrangement()->placements();
    EXPECT_TRUE(page.list().arrangement().placements().isSharedWith(arrived));
    EXPECT_EQ(page.filtered(), session.recordings());
    const QStringList headings = page.list().headings();
    EXPECT_EQ(headings.front(), QStringLiteral("Today"));

    // Read again and equal: the page keeps what it shows, or takes the indexer's new arrangement
    // if that was made first; it arranges nothing itself.
    QSignalSpy announced(&session, &ProductSession::recordingsChanged);
    scenario.driver().sendEvent(DriverEvent::library(session.recordings()));
    settle([&] { return !announced.isEmpty(); });
    QCoreApplication::sendPostedEvents();
    const QList<LibraryDayPlacement> &shown = page.list().arrangement().placements();
    EXPECT_TRUE(shown.isSharedWith(arrived) || (indexer.arrangement() && shown.isSharedWith(indexer.arrangement()->placements())));
    EXPECT_EQ(page.list().headings(), headings);

    // One recording fewer: arranged afresh, whether or not the indexer is done.
    const QList<RecordingItem> fewer = session.recordings().mid(1);
    scenario.driver().sendEvent(DriverEvent::library(fewer));
    settle([&] { return page.filtered() == fewer; });
    EXPECT_EQ(page.list().arrangement().placements(), libraryDayPlacements(fewer));
    EXPECT_EQ(rowIds(page).front(), fewer.front().id);
}

// A row on screen when its recording changes shows the recording as it is now, in its label, its
// accessible name and its actions, and keeps the keyboard.
TEST_F(LibraryPageTest, AShownRowFollowsItsRecordingsChanges)
{
    auto page = showPage();
    RecordingRow *row = page->list().rows().front();
    row->openButton().setFocus();
    QList<RecordingItem> renamed = session.recordings();
    renamed.first().title = QStringLiteral("Weekly notes");
    scenario.driver().sendEvent(DriverEvent::library(renamed));
    settle([&] { return page->filtered().first().title == renamed.first().title; });
    QCoreApplication::sendPostedEvents();

    ASSERT_EQ(page->list().rows().front(), row) << "the row on screen is kept";
    EXPECT_TRUE(row->openButton().accessibleName().startsWith(QStringLiteral("Open Weekly notes, ")))
        << row->openButton().accessibleName().toStdString();
    EXPECT_EQ(row->actions().menu().item().title, renamed.first().title);
    EXPECT_TRUE(row->openButton().hasFocus());
}

TEST_F(LibraryPageTest, OpensATranscriptFromTheRowButNotFromItsActions)
{
    auto page = showPage();
    const QList<RecordingRow *> rows = page->list().rows();
    ASSERT_FALSE(rows.isEmpty());
    RecordingRow &row = *rows.front();
    const RecordingItem &item = session.recordings().front();
    EXPECT_EQ(row.openButton().accessibleName(), QStringLiteral("Open %1, %2").arg(item.title, durationText(item.duration)));

    const ProductPage before = session.page();
    // The menu opens and is closed again without a choice.
    QTimer::singleShot(0, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    row.actions().menu().menuButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(session.page(), before);

    // Return on the focused row opens it, as a click does; with a modifier it does nothing.
    row.openButton().setFocus();
    QKeyEvent shiftReturn(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
    QApplication::sendEvent(&row.openButton(), &shiftReturn);
    EXPECT_EQ(session.page(), before);
    QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&row.openButton(), &returnKey);
    EXPECT_EQ(session.page(), ProductPage::transcriptOf(item.id));

    session.setPage(before);
    const RecordingItem &second = session.recordings()[1];
    rows[1]->openButton().click();
    EXPECT_EQ(session.page(), ProductPage::transcriptOf(second.id));
}

TEST_F(LibraryPageTest, RefreshStartsOneDriverRefreshAndNoneWhileARetryRuns)
{
    auto page = showPage();
    scenario.driver().answer(Member::refresh).holds = true;
    const qsizetype before = scenario.driver().callsOf(Member::refresh).size();
    page->refreshButton().click();
    settle([&] { return scenario.driver().callsOf(Member::refresh).size() == before + 1; });
    page->refreshButton().click();
    scenario.scheduler().runPending();
    QApplication::processEvents();
    EXPECT_EQ(scenario.driver().callsOf(Member::refresh).size(), before + 1);
    scenario.driver().release(Member::refresh);
    settle([&] { return session.libraryRefresh().state != LibraryRefreshStatus::State::running; });

    scenario.driver().answer(Member::retryTranscription).holds = true;
    const auto needing = std::find_if(session.recordings().begin(), session.recordings().end(),
                                      [](const RecordingItem &item) { return item.needsTranscription(); });
    ASSERT_NE(needing, session.recordings().end());
    const RecordingItem retried = *needing;
    session.retryTranscription(retried);
    settle([&] { return scenario.driver().callsOf(Member::retryTranscription).size() == 1; });
    page->refreshButton().click();
    scenario.scheduler().runPending();
    QApplication::processEvents();
    EXPECT_EQ(scenario.driver().callsOf(Member::refresh).size(), before + 1);
    scenario.driver().release(Member::retryTranscription);
}

TEST_F(LibraryPageTest, MakesRowsOnlyForTheVisibleRangeAndWalksThemByTab)
{
    publishRecordings(10'000);
    auto page = showPage({ 720, 560 });
    const int alive = int(page->list().rows().size());
    EXPECT_GT(alive, 2);
    EXPECT_LT(alive, 12) << "rows are made for the viewport, not for the Library";

    // Tab goes field, refresh, then each row's open button and actions in order, scrolling on.
    page->activateWindow();
    ASSERT_TRUE(runUntil([&] { return page->isActiveWindow(); }));
    page->searchField().lineEdit().setFocus();
    QStringList names;
    for (int step = 0; step < 2 + 2 * 12; ++step) {
        QWidget *focused = QApplication::focusWidget();
        names.append(focused->accessibleName().isEmpty() ? focused->toolTip() : focused->accessibleName());
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(focused, &tab);
    }
    EXPECT_EQ(names[0], QStringLiteral("Search recordings"));
    EXPECT_EQ(names[1], QStringLiteral("Refresh recordings"));
    for (int row = 0; row < 12; ++row) {
        EXPECT_TRUE(names[2 + 2 * row].startsWith(QStringLiteral("Open Recording %1,").arg(row))) << names[2 + 2 * row].toStdString();
        EXPECT_EQ(names[3 + 2 * row], QStringLiteral("Recording actions"));
    }
    EXPECT_LT(page->list().rows().size(), 12) << "rows scrolled out are dropped";
}
// Filtering away the row with the focus hides it, and Qt moves the focus on and scrolls to it while
// the list is changing its rows: the list must come out whole, whatever the filter keeps.
TEST_F(LibraryPageTest, FilteringAwayTheFocusedRowWhileScrolledKeepsTheListWhole)
{
    publishRecordings(200);
    // The rows alive are a run of the filtered recordings in order, each shown; the row keeping the
    // focus may be alive beyond the run.
    const auto isRun = [](const QStringList &filtered, const QStringList &ids) {
        return ids.isEmpty() || filtered.mid(filtered.indexOf(ids.front()), ids.size()) == ids;
    };
    const auto expectWhole = [&](const LibraryPage &page) {
        QStringList filtered;
        for (const RecordingItem &item : page.filtered())
            filtered.append(item.id);
        QStringList ids;
        QStringList idsButFocused;
        for (RecordingRow *row : page.list().rows()) {
            EXPECT_TRUE(row->isVisible()) << row->recordingId().toStdString();
            ids.append(row->recordingId());
            if (!row->isAncestorOf(QApplication::focusWidget()))
                idsButFocused.append(row->recordingId());
        }
        EXPECT_EQ(ids.isEmpty(), filtered.isEmpty());
        EXPECT_TRUE(isRun(filtered, ids) || isRun(filtered, idsButFocused)) << ids.join(u' ').toStdString();
    };
    for (const QString &search : { QStringLiteral("zzz"), QStringLiteral("Recording 150"), QStringLiteral("Recording 1") }) {
        SCOPED_TRACE(search.toStdString());
        auto page = showPage({ 720, 400 });
        page->activateWindow();
        ASSERT_TRUE(runUntil([&] { return page->isActiveWindow(); }));
        page->list().rows().front()->openButton().setFocus(Qt::TabFocusReason);
        for (int step = 0; step < 2 * 20; ++step) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(QApplication::focusWidget(), &tab);
        }
        ASSERT_TRUE(QApplication::focusWidget()->accessibleName().startsWith(QStringLiteral("Open Recording 20,")));

        page->searchField().setText(search);
        QApplication::processEvents();
        expectWhole(*page);
        page->searchField().setText(QString());
        QApplication::processEvents();
        expectWhole(*page);
    }
}
}

namespace LibraryPageTest {

// The index of the entry whose row holds the focus in `page`'s list; -1 for none.
int focusedEntry(const LibraryPage &page)
{
    for (RecordingRow *row : page.list().rows()) {
        if (row->isAncestorOf(QApplication::focusWidget())) {
            const auto found = std::find_if(page.filtered().begin(), page.filtered().end(),
                                            [&](const RecordingItem &item) { return item.id == row->recordingId(); });
            return int(found - page.filtered().begin());
        }
    }
    return -1;
}

// The right button, the Menu key (the keyboard's request Qt makes of it) and Shift+F10 each open
// the row's actions as its context menu; opened by a key, the menu has its first entry chosen
// and the keyboard, so that Escape gives the keyboard back to the row.
TEST_F(LibraryPageTest, ARowOpensItsActionsAsItsContextMenu)
{
    auto page = showPage();
    page->activateWindow();
    ASSERT_TRUE(runUntil([&] { return page->isActiveWindow(); }));
    RecordingRow &row = *page->list().rows().front();
    RecordingOpenButton &open = row.openButton();
    QMenu &menu = row.actions().menu().menu();
    struct Ask {
        bool byKey;
        std::function<void()> send;
    };
    const Ask asks[] = {
        { false, [&] {
            QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(40, 30), open.mapToGlobal(QPoint(40, 30)));
            QApplication::sendEvent(&open, &click);
        } },
        { true, [&] {
            QContextMenuEvent key(QContextMenuEvent::Keyboard, open.rect().center(), open.mapToGlobal(open.rect().center()));
            QApplication::sendEvent(&open, &key);
        } },
        { true, [&] { QTest::keyClick(&open, Qt::Key_F10, Qt::ShiftModifier); } },
    };
    for (const Ask &ask : asks) {
        open.setFocus();
        ask.send();
        ASSERT_TRUE(runUntil([&] { return menu.isVisible(); }));
        QStringList entries;
        for (const QAction *action : menu.actions())
            entries.append(action->text());
        EXPECT_TRUE(entries.contains(QStringLiteral("Delete recording\u2026"))) << entries.join(u',').toStdString();
        if (ask.byKey) {
            ASSERT_NE(menu.activeAction(), nullptr);
            EXPECT_EQ(menu.activeAction()->text(), QStringLiteral("Rename"));
            QTest::keyClick(&menu, Qt::Key_Escape);
            ASSERT_TRUE(runUntil([&] { return !menu.isVisible(); }));
            EXPECT_TRUE(open.hasFocus());
        } else {
            EXPECT_EQ(menu.activeAction(), nullptr) << "the pointer chooses an entry itself";
            menu.close();
            ASSERT_TRUE(runUntil([&] { return !menu.isVisible(); }));
        }
    }
}

// From a row, the list's keys move the focus as a list's do: to the last and first entries,
// a viewful down and up, each row scrolled into view and made when it was not.
TEST_F(LibraryPageTest, TheListsKeysMoveTheFocusThroughTheRecordings)
{
    publishRecordings(200);
    auto page = showPage({ 720, 560 });
    page->activateWindow();
    ASSERT_TRUE(runUntil([&] { return page->isActiveWindow(); }));
    ASSERT_TRUE(page->list().focusRow(0));
    ASSERT_EQ(focusedEntry(*page), 0);

    const auto press = [&](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QApplication::processEvents();
        return focusedEntry(*page);
    };
    EXPECT_EQ(press(Qt::Key_End), 199);
    EXPECT_EQ(press(Qt::Key_Home), 0);
    const int viewful = press(Qt::Key_PageDown);
    EXPECT_GT(viewful, 2);
    EXPECT_LT(viewful, 12);
    EXPECT_EQ(press(Qt::Key_PageDown), 2 * viewful);
    EXPECT_EQ(press(Qt::Key_PageUp), viewful);
    // The focused row is in view.
    QWidget *focused = QApplication::focusWidget();
    const QRect shown(focused->mapTo(page.get(), QPoint()), focused->size());
    EXPECT_TRUE(page->rect().contains(shown)) << "row at " << shown.y();
    // Modifiers leave the keys to others.
    QTest::keyClick(focused, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(focusedEntry(*page), viewful);
}

}
