// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/controls/ProductPageHeader.h>
#include <QuorvantisViews/notices/ProductNoticeArea.h>
#include <QuorvantisViews/notices/ProductNoticeRow.h>
#include <QuorvantisViews/toolkit/ElidedSelectableLabel.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/SessionScenario.h>

#include <QPushButton>

namespace {
// Builds page headers at fixed sizes, shows them and reads back the row's height, the title, the
// buttons and the notice banners. The scenario starts in the "export-failed" state, so a header
// given its full context shows a banner. The cases about the row alone take withoutNotices()
// instead, which leaves the header without a notice area and its height at that of the row. The
// banner case then changes the same session while the header is on screen and waits for the rows
// to follow.
class ProductPageHeaderTest : public DeterministicViewFixture {
protected:
    // The scenario's context without its notice session.
    ViewContext withoutNotices()
    {
        // A local copy, so clearing the pointer below does not touch the scenario's own notice
        // session.
        ViewContext context = scenario.viewContext(desktop);
        context.noticeSession = nullptr;
        return context;
    }

    SessionScenario scenario { QStringLiteral("export-failed") };
};

TEST_F(ProductPageHeaderTest, KeepsItsRowSixtyHighWithoutActionsOrNotices)
{
    ProductPageHeader header(QStringLiteral("Library"), {}, withoutNotices());
    header.resize(480, header.sizeHint().height());
    header.show();
    EXPECT_EQ(header.height(), ProductPageHeader::rowHeight);
    EXPECT_EQ(header.noticeArea(), nullptr);
    EXPECT_EQ(header.title().text(), QStringLiteral("Library"));
    EXPECT_EQ(header.title().geometry().left(), 24);
}

TEST_F(ProductPageHeaderTest, PutsTheActionsAtTheTrailingEnd)
{
    // Made without a parent: the header takes the buttons into its own widget tree, as the last
    // check here shows, so nothing deletes them by hand.
    auto *search = new QPushButton(QStringLiteral("Search"));
    auto *refresh = new QPushButton(QStringLiteral("Refresh"));
    ProductPageHeader header(QStringLiteral("Library"), { search, refresh }, withoutNotices());
    header.resize(480, ProductPageHeader::rowHeight);
    header.show();
    // QRect::right() is left + width - 1, so a button that ends 24 px before the edge of a 480 px
    // header reports 455.
    EXPECT_EQ(refresh->geometry().right(), 480 - 24 - 1);
    // The same inclusive edge: the - 1 turns the difference of the two coordinates into the number
    // of free pixels between the buttons.
    EXPECT_EQ(refresh->geometry().left() - search->geometry().right() - 1, 12);
    // The buttons are grandchildren of the header: one widget stands between them and it.
    EXPECT_EQ(search->parentWidget()->parentWidget(), &header);
}

TEST_F(ProductPageHeaderTest, CutsALongTitleToOneLineWithTheWholeTitleAsTooltip)
{
    const QString title = QStringLiteral("Meeting notes from the quarterly planning session with the design team");
    ProductPageHeader header(title, { new QPushButton(QStringLiteral("Search")) }, withoutNotices());
    header.resize(360, ProductPageHeader::rowHeight);
    header.show();
    const ElidedSelectableLabel &label = header.title();
    EXPECT_NE(label.text(), title);
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026))) << label.text().toStdString();
    // Without its last character, the ellipsis, the shown text must be an unchanged beginning of
    // the title.
    EXPECT_TRUE(title.startsWith(label.text().chopped(1)));
    EXPECT_EQ(label.toolTip(), title);
    EXPECT_EQ(label.height(), label.fontMetrics().height());
    EXPECT_EQ(header.height(), ProductPageHeader::rowHeight);
    EXPECT_TRUE(label.textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
}

TEST_F(ProductPageHeaderTest, ShowsTheNoticeSessionsBannersUnderTheRow)
{
    ProductPageHeader header(QStringLiteral("Library"), {}, scenario.viewContext(desktop));
    header.resize(560, header.sizeHint().height());
    header.show();
    ASSERT_NE(header.noticeArea(), nullptr);
    const QList<ProductNoticeRow *> rows = header.noticeArea()->rows();
    // A fatal check, because front() on an empty list is undefined.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front()->notice().title, QStringLiteral("Export failed."));
    EXPECT_EQ(header.noticeArea()->geometry().top(), ProductPageHeader::rowHeight);
    EXPECT_EQ(rows.front()->geometry().top(), 0) << "no padding above the banners of a header";
    EXPECT_GT(header.sizeHint().height(), ProductPageHeader::rowHeight);

    // The banners follow the session.
    scenario.session().setErrorMessage(std::nullopt);
    // Clearing the error again leaves one row, but of another kind, so the count alone would not
    // show the change. The rows are fetched anew on each pass rather than kept from above.
    EXPECT_TRUE(runUntil([&] {
        const QList<ProductNoticeRow *> now = header.noticeArea()->rows();
        return now.size() == 1 && now.front()->notice().kind == ProductNotice::Kind::connection;
    }));
}

TEST_F(ProductPageHeaderTest, PassesTheAccessibilityAudit)
{
    ProductPageHeader header(QStringLiteral("Library"), { new QPushButton(QStringLiteral("Search")) },
                             scenario.viewContext(desktop));
    header.resize(560, header.sizeHint().height());
    // Comparing the joined text with "" instead of testing for emptiness makes a failure print the
    // audit's findings.
    EXPECT_EQ(auditAccessibility(header).join(u'\n').toStdString(), "");
}
}
