// SPDX-License-Identifier: GPL-3.0-or-later
// The paste history and a receipt's details, drawn for a person to look at in
// <build>/ui-checks/paste-history; the list and a confirmed receipt's details against references.
#include "../DeterministicViewFixture.h"

#include <QuorvantisViews/controls/SearchField.h>
#include <QuorvantisViews/library/PasteHistoryFooter.h>
#include <QuorvantisViews/library/PasteHistoryList.h>
#include <QuorvantisViews/library/PasteHistoryPage.h>
#include <QuorvantisViews/library/PasteHistoryRow.h>
#include <QuorvantisViews/library/PasteTextButton.h>
#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/toolkit/ElidedSelectableLabel.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>

#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>

namespace PasteHistoryCaptureTest {
// Captures the paste history page, its row menu, its clear confirmation and the details of single
// receipts, in light and dark. The fixture holds one scenario and one ViewCapture for a test, and
// a CapturedPasteHistory shows the scenario's session off screen, so clicks and layout work as in
// a window. Tests reach a state through the page's own controls, or by sending changed receipts
// through the scenario's driver before the page is made. The list and one kind of details are
// compared with references, and the test of long names also measures the text.
const QSize kPageSize { 820, 640 };

// The paste history of `scenario` over the content background.
class CapturedPasteHistory final : public QWidget {
public:
    CapturedPasteHistory(SessionScenario &scenario, DesktopSettings &desktop)
    {
        const ViewContext context = scenario.viewContext(desktop);
        new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        page = new PasteHistoryPage(scenario.session(), context);
        layout->addWidget(page);
        resize(kPageSize);
        // Has to be set before show(): the widget then counts as visible and is laid out, but no
        // window appears on the screen.
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
    }

    // Opens the details of the receipt `id`.
    void open(const QString &id)
    {
        // An id without a row clicks nothing, so a caller checks details() afterwards to know that
        // a receipt was opened.
        for (PasteHistoryRow *row : page->list().rows()) {
            if (row->receipt().id == id)
                row->textButton().click();
        }
    }

    PasteHistoryPage *page;
};

class PasteHistoryCapture : public DeterministicViewFixture {
protected:
    // GoogleTest makes a new fixture for each test, so receipts changed in one test don't reach
    // another. As a member the scenario also outlives the pages that tests make as locals.
    SessionScenario scenario { QStringLiteral("paste-history") };
    ViewCapture capture { QStringLiteral("paste-history") };
};

// An application's name wider than its column ends in "…"; its whole name stays its accessible
// name and tooltip.
TEST_F(PasteHistoryCapture, ALongApplicationNameEndsInAnEllipsis)
{
    const QString name = QStringLiteral("Wordsmith Document Workspace Professional");
    QList<PasteReceipt> receipts = scenario.session().pasteReceipts();
    ASSERT_FALSE(receipts.isEmpty());
    // Changes a copy of the receipts. The session sees the new name only when the whole list comes
    // back as a driver event, and the wait below ends once it has.
    receipts.front().destination = name;
    scenario.driver().sendEvent(DriverEvent::pasteHistory(receipts));
    ASSERT_TRUE(scenario.advanceUntil([&] { return scenario.session().pasteReceipts().front().destination == name; }));

    CapturedPasteHistory history(scenario, desktop);
    ASSERT_TRUE(capture.capture(history, kPageSize, QStringLiteral("long-application-name")));
    const ElidedSelectableLabel *shown = nullptr;
    for (PasteHistoryRow *row : history.page->list().rows()) {
        // Looks for the label by its full text, because the text it shows is already shortened.
        // The pointer stays null if no row has the name.
        for (auto *label : row->findChildren<ElidedSelectableLabel *>()) {
            if (label->fullText() == name)
                shown = label;
        }
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->text().endsWith(QChar(0x2026))) << shown->text().toStdString();
    // The ellipsis alone doesn't prove a fit, so the shown text is also measured in the label's
    // own font against the width it may use.
    EXPECT_LE(shown->fontMetrics().horizontalAdvance(shown->text()), shown->contentsRect().width());
    EXPECT_EQ(shown->accessibleName(), name);
    // Only the start is compared, so the tooltip may say more after the name.
    EXPECT_TRUE(shown->toolTip().startsWith(name));
}

TEST_F(PasteHistoryCapture, TheListItsMenuAndTheConfirmation)
{
    CapturedPasteHistory history(scenario, desktop);
    ASSERT_TRUE(capture.capture(history, kPageSize, QStringLiteral("list")));
    expectMatchesReference(capture.light(), QStringLiteral("paste-history/list-light"));
    expectMatchesReference(capture.dark(), QStringLiteral("paste-history/list-dark"));

    QMenu &menu = history.page->list().rows().front()->menu();
    // popup() returns at once, where exec() would wait for a choice and hold up the test.
    menu.popup(QPoint());
    EXPECT_TRUE(capture.capture(menu, menu.sizeHint(), QStringLiteral("row-menu")));
    menu.hide();

    history.page->footer().clearButton().click();
    QMessageBox *box = history.page->clearConfirmation();
    ASSERT_NE(box, nullptr);
    // Delivers events still queued for the new dialog and then lays it out at once, so the sizes
    // read below are not those from before its layout.
    QCoreApplication::sendPostedEvents();
    box->layout()->activate();
    // Takes the larger width and the larger height, so nothing is cut off: a 300x150 box with a
    // 340x140 hint is captured at 340x150.
    EXPECT_TRUE(capture.capture(*box, box->size().expandedTo(box->sizeHint()), QStringLiteral("clear-confirmation")));
}

TEST_F(PasteHistoryCapture, TheEmptyAndNoMatchPages)
{
    // The empty page needs a session without receipts, so it has a scenario of its own; the search
    // below uses the fixture's, which has receipts to filter out.
    SessionScenario without(QStringLiteral("ready"));
    CapturedPasteHistory empty(without, desktop);
    EXPECT_TRUE(capture.capture(empty, kPageSize, QStringLiteral("empty")));

    CapturedPasteHistory history(scenario, desktop);
    history.page->searchField().setText(QStringLiteral("zzz"));
    EXPECT_TRUE(capture.capture(history, kPageSize, QStringLiteral("no-match")));
}

TEST_F(PasteHistoryCapture, DetailsOfEachKindOfReceipt)
{
    // Pairs a receipt's id in the scenario with the name of its image. An id missing from the
    // scenario fails at the check of details() below.
    const struct {
        const char *id;
        const char *state;
    } receipts[] = {
        { "history-2", "details-attempted-with-context" },
        { "history-4", "details-confirmed-with-submission" },
        { "history-3", "details-failed" },
        { "history-5", "details-text-not-retained" },
    };
    for (const auto &entry : receipts) {
        SCOPED_TRACE(entry.id);
        // A new page for each receipt, so details left open by the one before can't satisfy the
        // check below.
        CapturedPasteHistory history(scenario, desktop);
        history.open(QString::fromLatin1(entry.id));
        ASSERT_NE(history.page->details(), nullptr);
        EXPECT_TRUE(capture.capture(history, kPageSize, QString::fromLatin1(entry.state)));
        // Wrapped in QLatin1String to compare the characters; == between two plain char pointers
        // would compare addresses.
        if (QLatin1String(entry.state) == QLatin1String("details-confirmed-with-submission")) {
            expectMatchesReference(capture.light(), QStringLiteral("paste-history/details-confirmed-light"));
            expectMatchesReference(capture.dark(), QStringLiteral("paste-history/details-confirmed-dark"));
        }
    }
}
}
