// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/notices/ProductNoticeArea.h>
#include <QuorvantisViews/notices/ProductNoticeRow.h>
#include <QuorvantisViews/toolkit/ElidedSelectableLabel.h>
#include <QuorvantisViews/toolkit/ProductActivityIndicator.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/views/SessionScenario.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace {
using Kind = ProductNotice::Kind;
using Severity = ProductNotice::Severity;
using MoreNoticesControl = ProductNoticeRow::MoreNoticesControl;

// Checks a single notice banner in two ways. The plain tests call ProductNoticeRow's static rules
// for the accessible name, the offer of the full text, the control for further notices and the
// text height. The fixture tests drive a real banner: showError() sets the session's error, waits
// until the area's first row shows that notice, and returns the row, whose buttons are then
// clicked. Since the same row can be reused for the next message, its expanded state carries from
// one step to the next and is part of what is tested.
ProductNotice rowTestNotice(Severity severity, const QString &title, std::optional<QString> detail = std::nullopt)
{
    // Gives each severity a fitting kind: error for an error, connection for a warning, signingIn
    // for progress. Only an error is dismissible, which the test of the icons relies on.
    const Kind kind = severity == Severity::error ? Kind::error
        : severity == Severity::warning         ? Kind::connection
                                                : Kind::signingIn;
    return ProductNotice { kind, severity, title, std::move(detail), {}, severity == Severity::error };
}

TEST(ProductNoticeRowRules, NamesTheBannerForAssistiveTechnologies)
{
    // Only the error's name gets a spoken prefix; a warning and a progress notice are named by
    // their title alone.
    EXPECT_EQ(ProductNoticeRow::accessibleNameOf(rowTestNotice(Severity::error, QStringLiteral("Export failed."))),
              QStringLiteral("Error: Export failed."));
    EXPECT_EQ(ProductNoticeRow::accessibleNameOf(rowTestNotice(Severity::warning, QStringLiteral("Could not reconnect."))),
              QStringLiteral("Could not reconnect."));
    EXPECT_EQ(ProductNoticeRow::accessibleNameOf(rowTestNotice(Severity::progress, QStringLiteral("Signing in\u2026"))),
              QStringLiteral("Signing in\u2026"));
}

TEST(ProductNoticeRowRules, OffersTheFullTextForADetailOrATitleOverThirtyTwoCharacters)
{
    struct Case {
        QString title;
        std::optional<QString> detail;
        bool offers;
    };
    // 32 characters are the longest title that needs no expansion. A detail offers it at any
    // length, as "Saved." shows. In the last title one "a" becomes two code units, so its size()
    // is 33, yet it counts as 32 and offers nothing.
    const Case cases[] = {
        { QString(32, u'a'), std::nullopt, false },
        { QString(33, u'a'), std::nullopt, true },
        { QStringLiteral("Saved."), QStringLiteral("More to read."), true },
        // Characters as a person counts them: an e with its accent is one.
        { QString(32, u'a').replace(0, 1, QStringLiteral("e\u0301")), std::nullopt, false },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.title.toStdString());
        EXPECT_EQ(ProductNoticeRow::offersExpansion(rowTestNotice(Severity::error, testCase.title, testCase.detail)),
                  testCase.offers);
    }
}

TEST(ProductNoticeRowRules, ChoosesTheControlForTheOtherNotices)
{
    struct Case {
        int hiddenCount;
        bool collapsible;
        MoreNoticesControl control;
    };
    // Hidden notices decide first: with one or more the count is shown, collapsible or not. Only
    // at zero does collapsible matter, choosing between "Fewer" and no control.
    const Case cases[] = {
        { 2, false, MoreNoticesControl::count },
        { 1, true, MoreNoticesControl::count },
        { 0, true, MoreNoticesControl::fewer },
        { 0, false, MoreNoticesControl::none },
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(ProductNoticeRow::moreNoticesControl(testCase.hiddenCount, testCase.collapsible), testCase.control)
            << testCase.hiddenCount << (testCase.collapsible ? " collapsible" : "");
    }
    EXPECT_EQ(ProductNoticeRow::countHint(1), QStringLiteral("Shows 1 more notice"));
    EXPECT_EQ(ProductNoticeRow::countHint(2), QStringLiteral("Shows 2 more notices"));
}

TEST(ProductNoticeRowRules, ClampsTheExpandedTextsHeight)
{
    // The height is held between 17 and 96: 0 and 15 are raised to 17, 48 passes unchanged and 300
    // is cut to 96.
    EXPECT_EQ(ProductNoticeRow::textViewHeight(0), 17);
    EXPECT_EQ(ProductNoticeRow::textViewHeight(15), 17);
    EXPECT_EQ(ProductNoticeRow::textViewHeight(48), 48);
    EXPECT_EQ(ProductNoticeRow::textViewHeight(300), 96);
}

// A banner of the area over the "ready" scenario's session, 520 px wide, showing the session's
// error.
class ProductNoticeRowTest : public DeterministicViewFixture {
protected:
    ProductNoticeRowTest() { area.resize(520, 80); }

    // Returns the first row once it shows the message, or null if that does not happen in time, so
    // callers assert on the result. The message must not be blank: the "ready" session would then
    // list no notice, and front() needs one.
    ProductNoticeRow *showError(const QString &message)
    {
        scenario.session().setErrorMessage(message);
        // The expected notice is taken from the session, so title and detail are split just as the
        // area sees them. Comparing the whole notice also tells the new message from an older one
        // still on display.
        const ProductNotice expected = ProductNotice::current(scenario.session(), false).front();
        const bool shown = runUntil([&] { return !area.rows().isEmpty() && area.rows().front()->notice() == expected; });
        if (!shown)
            return nullptr;
        // No parent layout sizes the area, so it takes its hinted height here and is shown, as the
        // isVisible() checks need.
        area.resize(520, area.sizeHint().height());
        area.show();
        return area.rows().front();
    }

    static QAbstractButton *rowButton(ProductNoticeRow &row, const char *name)
    {
        return row.findChild<QAbstractButton *>(QString::fromLatin1(name));
    }

    // Presses the banner's "More" and lets the layout settle.
    static void expand(ProductNoticeRow &row, QWidget &window)
    {
        // The button toggles, so this opens the banner only if it is folded at the time.
        rowButton(row, "noticeMore")->click();
        window.resize(window.width(), window.sizeHint().height());
        // Posted layout requests are delivered first, then the remaining events, so heights and
        // the scroll range are final when the caller reads them.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Must stand before area, whose initializer takes the session and view context from it.
    SessionScenario scenario { QStringLiteral("ready") };
    ProductNoticeArea area { scenario.session(), false, 0, scenario.viewContext(desktop) };
};

TEST_F(ProductNoticeRowTest, OffersMoreOnlyForALongMessage)
{
    ProductNoticeRow *row = showError(QString(32, u'x'));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(rowButton(*row, "noticeMore")->isVisible());
    row = showError(QString(33, u'x'));
    ASSERT_NE(row, nullptr);
    QAbstractButton *more = rowButton(*row, "noticeMore");
    EXPECT_TRUE(more->isVisible());
    EXPECT_EQ(more->text(), QStringLiteral("More"));
    EXPECT_EQ(more->accessibleDescription(), QStringLiteral("Shows the full message"));
    // The button changes its text and description in place, so the pointer taken before the click
    // stays valid.
    more->click();
    EXPECT_EQ(more->text(), QStringLiteral("Less"));
    EXPECT_EQ(more->accessibleDescription(), QStringLiteral("Shows one line"));
}

TEST_F(ProductNoticeRowTest, ShowsTheTitleOnOneLineWithTheFullTextAsTooltip)
{
    ProductNoticeRow *row = showError(QStringLiteral("Export failed.\nDisk is full."));
    ASSERT_NE(row, nullptr);
    const auto *title = row->findChild<ElidedSelectableLabel *>(QStringLiteral("noticeTitle"));
    // The line break ends the title and is dropped. The tooltip joins both parts with a space, so
    // it stays on one line.
    EXPECT_EQ(title->text(), QStringLiteral("Export failed."));
    EXPECT_EQ(title->toolTip(), QStringLiteral("Export failed. Disk is full."));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row)->role(), QAccessible::Grouping);
    // The banner's name leaves out the detail.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name), QStringLiteral("Error: Export failed."));
    QAbstractButton *dismiss = rowButton(*row, "noticeDismiss");
    EXPECT_TRUE(dismiss->isVisible());
    EXPECT_EQ(dismiss->size(), QSize(18, 18));
    EXPECT_EQ(dismiss->toolTip(), QStringLiteral("Dismiss"));
    EXPECT_EQ(dismiss->accessibleName(), QStringLiteral("Dismiss error"));
}

TEST_F(ProductNoticeRowTest, ExpandsIntoAScrollViewOfSeventeenToNinetySixPixels)
{
    QStringList lines;
    // Twenty lines make the text at least 300 px high, well past the 96 px limit, so the view has
    // something to scroll.
    for (int line = 1; line <= 20; ++line)
        lines.append(QStringLiteral("Line %1 of the service's answer.").arg(line));
    ProductNoticeRow *row = showError(QStringLiteral("Upload failed.\n") + lines.join(u'\n'));
    ASSERT_NE(row, nullptr);
    expand(*row, area);
    const auto *view = row->findChild<QScrollArea *>(QStringLiteral("noticeTextView"));
    ASSERT_TRUE(row->expanded());
    EXPECT_TRUE(view->isVisible());
    EXPECT_GE(row->textHeight(), 300);
    EXPECT_EQ(view->height(), 96);
    EXPECT_EQ(area.sizeHint().height(), row->sizeHint().height() + 12) << "the area takes the expanded banner's height";
    EXPECT_EQ(view->verticalScrollBar()->value(), 0) << "the text starts at its top";
    // Applied while the banner is already expanded, it has to move the scroll bar right away.
    row->setScrollsToEnd(true);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    // With a maximum of 0 the check above would hold without any scrolling.
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);

    // Only 14 characters long, but the second sentence is a detail, so "More" is still offered.
    // The new message has folded the row, so the click in expand() opens it again; the single line
    // of text stays near the 17 px minimum.
    row = showError(QStringLiteral("Saved. Almost."));
    ASSERT_NE(row, nullptr);
    expand(*row, area);
    EXPECT_GE(view->height(), 17);
    EXPECT_LT(view->height(), 30);
}

TEST_F(ProductNoticeRowTest, FoldsBackToOneLineWhenItsMessageChanges)
{
    ProductNoticeRow *row = showError(QStringLiteral("Export failed. Disk is full."));
    ASSERT_NE(row, nullptr);
    expand(*row, area);
    ASSERT_TRUE(row->expanded());
    ProductNoticeRow *same = showError(QStringLiteral("Export failed. Disk is still full."));
    ASSERT_EQ(same, row) << "the error's banner stays while an error is listed";
    EXPECT_FALSE(row->expanded());
    EXPECT_TRUE(row->findChild<ElidedSelectableLabel *>(QStringLiteral("noticeTitle"))->isVisible());

    // This takes effect at once and also sets the state the row returns to on the next message.
    row->setStartsExpanded(true);
    EXPECT_TRUE(row->expanded());
    showError(QStringLiteral("Export failed. Try again."));
    EXPECT_TRUE(row->expanded()) << "it starts expanded after a change now";
}

TEST_F(ProductNoticeRowTest, ShowsTheIconOfItsSeverity)
{
    struct Case {
        Severity severity;
        bool progress;
    };
    // Every row contains the activity indicator and the dismiss button whatever its severity; what
    // differs is which of them is visible.
    for (const Case testCase : { Case { Severity::progress, true }, Case { Severity::warning, false }, Case { Severity::error, false } }) {
        area.showNotices({ rowTestNotice(testCase.severity, QStringLiteral("Notice")) });
        area.show();
        ProductNoticeRow *row = area.rows().front();
        EXPECT_EQ(row->findChild<ProductActivityIndicator *>()->isVisible(), testCase.progress) << int(testCase.severity);
        EXPECT_EQ(rowButton(*row, "noticeDismiss")->isVisible(), testCase.severity == Severity::error);
    }
}
}
