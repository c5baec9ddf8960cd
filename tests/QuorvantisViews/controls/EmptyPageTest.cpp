// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/controls/EmptyPage.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/views/AccessibilityAudit.h>

#include <QLabel>

namespace EmptyPageTest {
// Lays out an empty page at a fixed 700 by 500 and checks the geometry of its title and detail
// labels. A long detail must wrap within its maximum width and stay centred, while a short one
// takes a single line.
class EmptyPageTest : public DeterministicViewFixture {
protected:
    TintedSymbolCache symbols;
};

TEST_F(EmptyPageTest, WrapsALongDetailOnCentredLinesAndKeepsAShortOneOnOne)
{
    EmptyPage page(QStringLiteral("waveform"), QStringLiteral("No recordings found"),
                   QStringLiteral("Try a different title or a word from the transcript. Recordings you make on this "
                                  "computer appear here with their transcripts, newest first."),
                   symbols);
    page.resize(700, 500);
    page.show();
    const QLabel &detail = page.detailLabel();
    EXPECT_LE(detail.width(), EmptyPage::detailWidth);
    EXPECT_GT(detail.height(), 2 * detail.fontMetrics().lineSpacing()) << "wrapped onto more lines";
    EXPECT_TRUE(detail.alignment().testFlag(Qt::AlignHCenter));
    EXPECT_NEAR(detail.geometry().center().x(), page.rect().center().x(), 1);
    EXPECT_NEAR(page.titleLabel().geometry().center().x(), page.rect().center().x(), 1);
    // The stack sits in the middle of the height.
    const int above = page.titleLabel().geometry().top();
    // Compares the free space above and below the stack. Each side gives up 30, and the top also
    // the 42 that lie over the title; the tolerance of 2 absorbs rounding.
    EXPECT_NEAR(above - 30 - (12 + 30), 500 - 30 - detail.geometry().bottom() - 1, 2);
    // QRect::bottom() is the last row inside the label, hence the 1: a title ending at 199 and a
    // detail starting at 212 are 12 apart.
    EXPECT_EQ(detail.geometry().top() - page.titleLabel().geometry().bottom() - 1, 12);

    EmptyPage shortPage(QStringLiteral("waveform"), QStringLiteral("Title"), QStringLiteral("One line."), symbols);
    shortPage.resize(700, 500);
    shortPage.show();
    // The label keeps its natural height and is not stretched into the free space.
    EXPECT_EQ(shortPage.detailLabel().height(), shortPage.detailLabel().sizeHint().height());
    EXPECT_LT(shortPage.detailLabel().height(), 2 * shortPage.detailLabel().fontMetrics().lineSpacing());
    EXPECT_TRUE(auditAccessibility(page).isEmpty()) << auditAccessibility(page).join(u'\n').toStdString();
}
}
