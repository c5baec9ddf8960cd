// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThreeNotices.h"

#include <QuorvantisViews/notices/ProductNoticeArea.h>
#include <QuorvantisViews/notices/ProductNoticeRow.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/SessionScenario.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QPushButton>

namespace {

// Exercises ProductNoticeArea as a whole: how it folds several notices behind the first row's
// count button, how it sizes and insets its rows, and how its buttons act on the session. Some
// tests hand it a fixed list through showNotices(); the others change the session and wait with
// runUntil until the rows follow. The helpers read a row's count button and the titles shown, and
// makeArea() creates areas that share one session, so a change made through one can be checked in
// another.
QAbstractButton *areaCountButton(ProductNoticeRow &row)
{
    return row.findChild<QAbstractButton *>(QStringLiteral("noticeCount"));
}

// Reads the rows that exist now, in display order, so a folded area gives just its first title.
QStringList areaRowTitles(const ProductNoticeArea &area)
{
    QStringList titles;
    for (const ProductNoticeRow *row : area.rows())
        titles.append(row->notice().title);
    return titles;
}

class ProductNoticeAreaTest : public DeterministicViewFixture {
protected:
    // The area is shown at once because the tests ask isVisible() of its children, which is false
    // under a hidden parent. The returned reference survives later calls: the vector may move its
    // pointers, but not the areas they own.
    ProductNoticeArea &makeArea(bool onboarding = false, int topPadding = 0)
    {
        areas.push_back(std::make_unique<ProductNoticeArea>(scenario.session(), onboarding, topPadding,
                                                            scenario.viewContext(desktop)));
        ProductNoticeArea &area = *areas.back();
        area.resize(560, 200);
        area.show();
        return area;
    }

    // Declared before areas, so the areas are destroyed first, while the session they were built
    // on still exists.
    SessionScenario scenario { QStringLiteral("export-failed") };
    std::vector<std::unique_ptr<ProductNoticeArea>> areas;
};

TEST_F(ProductNoticeAreaTest, FoldsTheNoticesAfterTheFirstBehindItsCount)
{
    ProductNoticeArea &area = makeArea();
    area.showNotices(threeNotices());
    // Folded, the area has a row for the first notice only. The other two are counted, 3 - 1 = 2,
    // which gives "+2" and the plural hint.
    ASSERT_EQ(area.rows().size(), 1);
    QAbstractButton *count = areaCountButton(*area.rows().front());
    EXPECT_TRUE(count->isVisible());
    EXPECT_EQ(count->text(), QStringLiteral("+2"));
    EXPECT_EQ(count->accessibleDescription(), QStringLiteral("Shows 2 more notices"));

    // The first row is kept while the area unfolds and folds, so this one pointer serves as "+2",
    // then "Fewer", then "+2" again.
    count->click();
    EXPECT_TRUE(area.showsAll());
    EXPECT_EQ(areaRowTitles(area), QStringList({ QStringLiteral("Signing in\u2026"), QStringLiteral("Export failed."),
                                                 QStringLiteral("Could not reconnect to your account.") }));
    EXPECT_EQ(count->text(), QStringLiteral("Fewer"));
    EXPECT_EQ(count->accessibleDescription(), QStringLiteral("Shows only the first notice"));
    // Laid out 24 px in from the sides, 6 px apart, 12 px above none and below the last.
    area.resize(560, area.sizeHint().height());
    // The geometry below can be read only after the new rows have been laid out, so wait until the
    // last one is visible and has a height.
    ASSERT_TRUE(runUntil([&] { return area.rows().back()->isVisible() && area.rows().back()->height() > 0; }));
    const QList<ProductNoticeRow *> rows = area.rows();
    EXPECT_EQ(rows[0]->geometry().top(), 0);
    EXPECT_EQ(rows[1]->geometry().top() - rows[0]->geometry().bottom() - 1, 6);
    EXPECT_EQ(rows[2]->geometry().top() - rows[1]->geometry().bottom() - 1, 6);
    EXPECT_EQ(area.height() - rows[2]->geometry().bottom() - 1, 12);
    for (const ProductNoticeRow *row : rows) {
        EXPECT_EQ(row->geometry().left(), 24);
        // QRect::right() is left + width - 1, so 24 px of free space on the right of a 560 px area
        // puts it at 535.
        EXPECT_EQ(row->geometry().right(), 560 - 24 - 1);
    }
    // The control for folding belongs to the first row alone.
    for (ProductNoticeRow *further : area.rows().sliced(1))
        EXPECT_FALSE(areaCountButton(*further)->isVisible()) << further->notice().title.toStdString();

    count->click();
    EXPECT_FALSE(area.showsAll());
    EXPECT_EQ(area.rows().size(), 1);
    EXPECT_EQ(count->text(), QStringLiteral("+2"));
}

TEST_F(ProductNoticeAreaTest, ShowsAllFallsBackWhenOneNoticeRemains)
{
    ProductNoticeArea &area = makeArea();
    // This area takes its notices from the session, which lists an error and a connection warning:
    // one row and one folded notice.
    ASSERT_TRUE(runUntil([&] { return area.rows().size() == 1; }));
    QAbstractButton *count = areaCountButton(*area.rows().front());
    EXPECT_EQ(count->text(), QStringLiteral("+1"));
    EXPECT_EQ(count->accessibleDescription(), QStringLiteral("Shows 1 more notice"));
    count->click();
    ASSERT_EQ(area.rows().size(), 2);

    // Taking the error away leaves one notice. With nothing left to fold, the unfolded state has
    // to end by itself, without a click on "Fewer".
    scenario.session().setErrorMessage(std::nullopt);
    ASSERT_TRUE(runUntil([&] { return areaRowTitles(area) == QStringList { QStringLiteral("Could not reconnect to your account.") }; }));
    EXPECT_FALSE(area.showsAll());
    EXPECT_FALSE(areaCountButton(*area.rows().front())->isVisible()) << "neither the count nor \"Fewer\"";

    // Hidden, the area folds its notices too.
    scenario.session().setErrorMessage(QStringLiteral("Export failed."));
    ASSERT_TRUE(runUntil([&] { return areaCountButton(*area.rows().front())->text() == QStringLiteral("+1"); }));
    areaCountButton(*area.rows().front())->click();
    // The area must be unfolded before it is hidden, or the last check would hold without hide()
    // having done anything.
    ASSERT_TRUE(area.showsAll());
    area.hide();
    EXPECT_FALSE(area.showsAll());
}

TEST_F(ProductNoticeAreaTest, DismissRemovesTheErrorFromEveryArea)
{
    ProductNoticeArea &header = makeArea();
    // Both areas watch the same session. The second has 12 px of top padding, which moves its
    // first row down to 12.
    ProductNoticeArea &recorder = makeArea(false, 12);
    ASSERT_TRUE(runUntil([&] { return header.rows().size() == 1 && recorder.rows().size() == 1; }));
    EXPECT_EQ(recorder.rows().front()->geometry().top(), 12);
    header.rows().front()->findChild<QAbstractButton *>(QStringLiteral("noticeDismiss"))->click();
    // The click clears the session's error at once, while the rows follow later, so the check of
    // both areas waits.
    EXPECT_EQ(scenario.session().errorMessage(), std::nullopt);
    EXPECT_TRUE(runUntil([&] {
        return areaRowTitles(header) == QStringList { QStringLiteral("Could not reconnect to your account.") }
            && areaRowTitles(recorder) == areaRowTitles(header);
    }));
}

TEST_F(ProductNoticeAreaTest, TakesTheHeightOfItsBannersAndInsetsAfterEveryChange)
{
    ProductNoticeArea &area = makeArea(false, 12);
    for (const char *error : { "Export failed.", "Export failed again.", "Export failed once more." }) {
        scenario.session().setErrorMessage(QString::fromLatin1(error));
        // Waiting for each title makes the area show every message before the next is set. Height
        // left over from an earlier banner would then show in the sum at the end.
        ASSERT_TRUE(runUntil([&] { return area.rows().front()->notice().title == QLatin1String(error); }));
    }
    // One click unfolds and the next folds again, so the height is also checked after rows were
    // added and removed.
    areaCountButton(*area.rows().front())->click();
    areaCountButton(*area.rows().front())->click();
    ASSERT_EQ(area.rows().size(), 1);
    // Top padding, one banner, and the 12 px below the last row.
    EXPECT_EQ(area.sizeHint().height(), 12 + area.rows().front()->sizeHint().height() + 12);
}

TEST_F(ProductNoticeAreaTest, ItsButtonsRunTheSessionsOperations)
{
    ProductNoticeArea &area = makeArea();
    ASSERT_TRUE(runUntil([&] { return area.rows().size() == 1; }));
    auto *account = area.rows().front()->findChild<QPushButton *>(QStringLiteral("noticeAction"));
    ASSERT_NE(account, nullptr);
    // Qt reads a single "&" in button text as a shortcut mark and "&&" as one visible character.
    // The accessible name is not parsed that way and keeps the single one.
    EXPECT_EQ(account->text(), QStringLiteral("Account && billing")) << "one \"&\" shown, not a shortcut mark";
    EXPECT_EQ(account->accessibleName(), QStringLiteral("Account & billing"));
    EXPECT_TRUE(account->isEnabled());
    // A screen reader meets the buttons in the order they are shown.
    QStringList buttons;
    QAccessibleInterface *banner = QAccessible::queryAccessibleInterface(area.rows().front());
    for (int index = 0; index < banner->childCount(); ++index) {
        // The banner may have children of other roles, so only the order of the buttons among
        // themselves is fixed here.
        if (banner->child(index)->role() == QAccessible::Button)
            buttons.append(banner->child(index)->text(QAccessible::Name));
    }
    EXPECT_EQ(buttons, QStringList({ QStringLiteral("More"), QStringLiteral("+1"), QStringLiteral("Account & billing"),
                                     QStringLiteral("Dismiss error") }));
    account->click();
    EXPECT_TRUE(runUntil([&] { return scenario.hookCalls().value(QStringLiteral("manageAccount")) == 1; }));

    SessionScenario signingIn(QStringLiteral("signing-in"));
    // The rows are read right after construction, without a wait, so the constructor itself must
    // build them from the session's state.
    ProductNoticeArea progress(signingIn.session(), false, 0, signingIn.viewContext(desktop));
    QStringList names;
    QStringList tooltips;
    for (const QPushButton *button : progress.rows().front()->findChildren<QPushButton *>(QStringLiteral("noticeAction"))) {
        names.append(button->accessibleName());
        tooltips.append(button->toolTip());
    }
    EXPECT_EQ(names, QStringList({ QStringLiteral("Open in browser to sign in"), QStringLiteral("Cancel sign-in") }));
    EXPECT_EQ(tooltips, QStringList({ QStringLiteral("Start a new sign-in in your default browser."), QStringLiteral("Cancel sign-in") }));
    // By the order checked above, the last action is the cancel button. The session stops signing
    // in within the click, and the row disappears afterwards.
    progress.rows().front()->findChildren<QPushButton *>(QStringLiteral("noticeAction")).last()->click();
    EXPECT_FALSE(signingIn.session().isSigningIn());
    EXPECT_TRUE(runUntil([&] { return progress.rows().isEmpty(); }));
    EXPECT_EQ(progress.sizeHint().height(), 0) << "an area without notices takes no space";
}

TEST_F(ProductNoticeAreaTest, PassesTheAccessibilityAuditFoldedAndUnfolded)
{
    ProductNoticeArea &area = makeArea();
    area.showNotices(threeNotices());
    // The findings are compared as one string, so a failure prints them all.
    EXPECT_EQ(auditAccessibility(area).join(u'\n').toStdString(), "");
    areaCountButton(*area.rows().front())->click();
    // Unfolding raises the size hint, so the area is given that height before the second audit
    // looks at all three rows.
    area.resize(560, area.sizeHint().height());
    EXPECT_EQ(auditAccessibility(area).join(u'\n').toStdString(), "");
}
}
