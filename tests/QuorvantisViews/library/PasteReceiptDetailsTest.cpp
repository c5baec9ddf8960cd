// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/controls/ProductLinkButton.h>
#include <QuorvantisViews/library/PasteHistoryPage.h>
#include <QuorvantisViews/library/PasteHistoryList.h>
#include <QuorvantisViews/library/PasteHistoryRow.h>
#include <QuorvantisViews/library/PasteHistoryRules.h>
#include <QuorvantisViews/library/PasteReceiptDetails.h>
#include <QuorvantisViews/library/PasteTextButton.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/SessionScenario.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace PasteReceiptDetailsTest {
using Row = PasteReceiptDetails::Row;
using Outcome = RecordingSubmissionOutcome;

// Sets just the three properties that the row cases vary: delivery, context and submission. The
// id, destination and text are fixed, and `createdAt` keeps its default.
PasteReceipt receiptWith(PasteDelivery delivery, std::optional<QString> context = std::nullopt,
                         std::optional<PasteSubmission> submission = std::nullopt)
{
    return PasteReceipt { .id = QStringLiteral("r"), .destination = QStringLiteral("Chat"), .context = std::move(context),
                          .text = QStringLiteral("Hello"), .createdAt = {}, .delivery = delivery, .submission = submission };
}

// Destination and origin open the list; divider, text and copy close it. Between them come, in
// this order, the context, the note for an attempted delivery, the two submission rows and the
// settings link for a failed one. A failed receipt with a context and a submission thus has nine
// rows. The order is compared too, so a new row needs its place in these lists.
TEST(PasteReceiptDetailsRows, FollowTheReceipt)
{
    // A submission adds its two rows whatever the delivery is, as the attempted and the failed
    // case both show.
    const PasteSubmission posted { RecordingSubmitKey::enter, Outcome::keyPosted };
    const struct {
        const char *name;
        PasteReceipt receipt;
        QList<Row> rows;
    } cases[] = {
        { "confirmed, nothing else", receiptWith(PasteDelivery::confirmed),
          { Row::destination, Row::origin, Row::divider, Row::text, Row::copy } },
        { "confirmed with a context", receiptWith(PasteDelivery::confirmed, QStringLiteral("#design")),
          { Row::destination, Row::origin, Row::context, Row::divider, Row::text, Row::copy } },
        { "an empty context is a context", receiptWith(PasteDelivery::confirmed, QString()),
          { Row::destination, Row::origin, Row::context, Row::divider, Row::text, Row::copy } },
        { "attempted", receiptWith(PasteDelivery::attempted),
          { Row::destination, Row::origin, Row::attemptedNote, Row::divider, Row::text, Row::copy } },
        { "attempted with a submission", receiptWith(PasteDelivery::attempted, std::nullopt, posted),
          { Row::destination, Row::origin, Row::attemptedNote, Row::submission, Row::submissionDetail, Row::divider,
            Row::text, Row::copy } },
        { "failed", receiptWith(PasteDelivery::failed),
          { Row::destination, Row::origin, Row::reviewSettings, Row::divider, Row::text, Row::copy } },
        { "failed with everything", receiptWith(PasteDelivery::failed, QStringLiteral("Inbox"), posted),
          { Row::destination, Row::origin, Row::context, Row::submission, Row::submissionDetail, Row::reviewSettings,
            Row::divider, Row::text, Row::copy } },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(PasteReceiptDetails::rows(entry.receipt), entry.rows);
    }
}

class PasteReceiptDetailsTest : public DeterministicViewFixture {
protected:
    // The scenario has to be declared before `session`: members are initialised in declaration
    // order, and the reference is taken from the finished scenario.
    SessionScenario scenario { QStringLiteral("paste-history") };
    ProductSession &session = scenario.session();

    // A fatal assertion returns only from the function it stands in. If the state is not reached,
    // the test is marked as failed but the calling test body carries on with its next line.
    void settle(const std::function<bool()> &reached) { ASSERT_TRUE(scenario.advanceUntil(reached)); }

    // Takes the generation at the moment of the call, so the selection stops resolving if the
    // session moves its generation on afterwards.
    PasteHistorySelection select(const QString &id) const { return { id, session.libraryActionGeneration() }; }

    // The id must be in the session's list, because the position found is dereferenced directly.
    const PasteReceipt &receipt(const QString &id) const
    {
        return *std::find_if(session.pasteReceipts().begin(), session.pasteReceipts().end(),
                             [&](const PasteReceipt &kept) { return kept.id == id; });
    }

    // Gathers the label texts a reader would see. The pasted text is left out by its object name,
    // so its content cannot satisfy or spoil a check on the other rows.
    static QStringList texts(const QWidget &view)
    {
        QStringList shown;
        for (const QLabel *label : view.findChildren<QLabel *>()) {
            // `isVisibleTo` tells whether the label would be visible if the view were shown. Plain
            // `isVisible` would be false for every label of a view that has not been shown, as in
            // the row test below.
            if (label->isVisibleTo(&view) && label->objectName() != QLatin1String("pastedText"))
                shown.append(label->text());
        }
        return shown;
    }

    // The page with the details of `id` open, shown and active.
    std::unique_ptr<PasteHistoryPage> pageWithDetails(const QString &id)
    {
        auto page = std::make_unique<PasteHistoryPage>(session, scenario.viewContext(desktop));
        page->resize(760, 700);
        page->show();
        page->activateWindow();
        // Keyboard focus is only reported in an active window, so the focus and Escape checks
        // depend on this wait. It is an EXPECT because a fatal assertion cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(runUntil([&] { return page->isActiveWindow(); }));
        // The details are opened by clicking the row's button, as a user would, and not by setting
        // a selection. If no row has the id, nothing is clicked and the check after the loop
        // reports it.
        for (PasteHistoryRow *row : page->list().rows()) {
            if (row->receipt().id == id)
                row->textButton().click();
        }
        EXPECT_NE(page->details(), nullptr);
        return page;
    }
};

TEST_F(PasteReceiptDetailsTest, ShowsTheReceiptsRows)
{
    // Taken from the presentation, so the same wording serves as the expected text of the
    // attempted receipt and as the text that must be missing from the others.
    const QString attempted = PasteDeliveryPresentation(PasteDelivery::attempted).detail;
    const QString review = QStringLiteral("Review auto-paste settings");
    // `present` lists texts that must each appear as one whole label, and `absent` texts that no
    // label may equal. The origin line joins the formatted date and the station in a single label,
    // which is why the expected text is assembled the same way.
    const struct {
        const char *id;
        QStringList present;
        QStringList absent;
    } cases[] = {
        // Confirmed, with a context and a posted Ctrl+Enter, from a valid station.
        { "history-4",
          { QStringLiteral("Chat"), QStringLiteral("Pasted"), QStringLiteral("#design"), QStringLiteral("Auto-submit"),
            QStringLiteral("Ctrl+Enter requested"),
            QStringLiteral("The submit key was dispatched. Message delivery is not verified."),
            pasteDateTime(receipt(QStringLiteral("history-4")).createdAt.toDateTime()) + QStringLiteral("  \u00b7  From studio-desktop") },
          { attempted } },
        // Attempted with a context, no station.
        { "history-2",
          { QStringLiteral("Paste requested"), QStringLiteral("Re: Quarterly budget"), attempted,
            pasteDateTime(receipt(QStringLiteral("history-2")).createdAt.toDateTime()) + QStringLiteral("  \u00b7  From Unknown computer") },
          { QStringLiteral("Auto-submit") } },
        // Failed, its submission failed too.
        { "history-8",
          { QStringLiteral("Failed"), QStringLiteral("Auto-submit"), QStringLiteral("Submit key unavailable"),
            QStringLiteral("The submit key could not be dispatched. You can submit the text yourself.") },
          { attempted } },
        // A station that is no host label.
        { "history-9",
          { pasteDateTime(receipt(QStringLiteral("history-9")).createdAt.toDateTime()) + QStringLiteral("  \u00b7  From Unknown computer") },
          {} },
        { "history-7", { QStringLiteral("The pasted text could not be verified, so no submit key was sent.") }, {} },
        { "history-10", { QStringLiteral("The recording action was cancelled before the submit key was sent.") }, {} },
        { "history-11", { QStringLiteral("The destination or its text field changed, so no submit key was sent.") }, {} },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.id);
        // The view is built on its own, without the page and without being shown; the callback is
        // empty because these cases never leave the details.
        PasteReceiptDetails details(session, select(QString::fromLatin1(entry.id)), [] {}, scenario.viewContext(desktop));
        const QStringList shown = texts(details);
        for (const QString &text : entry.present)
            EXPECT_TRUE(shown.contains(text)) << text.toStdString() << " not in " << shown.join(u'|').toStdString();
        for (const QString &text : entry.absent)
            EXPECT_FALSE(shown.contains(text)) << text.toStdString();
        // The link to the settings must exist for a failed delivery and for no other, so its
        // presence is compared with the receipt's own delivery state instead of being listed per
        // case.
        const bool failed = receipt(QString::fromLatin1(entry.id)).delivery == PasteDelivery::failed;
        EXPECT_EQ(details.findChild<ProductLinkButton *>() != nullptr, failed);
        ASSERT_NE(details.copyButton(), nullptr);
        EXPECT_TRUE(details.copyButton()->isEnabled());
    }
}

TEST_F(PasteReceiptDetailsTest, TextNotRetainedDisablesCopyAndAnUnresolvedSelectionShowsNothing)
{
    // For a receipt without its text, the label remains and says so through its accessible name.
    // It stays selectable, but the copy button is disabled.
    PasteReceiptDetails untexted(session, select(QStringLiteral("history-5")), [] {}, scenario.viewContext(desktop));
    const QLabel *text = untexted.findChild<QLabel *>(QStringLiteral("pastedText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->accessibleName(), QStringLiteral("Text was not retained for this receipt."));
    EXPECT_TRUE(text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_FALSE(untexted.copyButton()->isEnabled());

    // Two ways for a selection not to resolve: a listed id under a generation one ahead of the
    // session's, and an unknown id under the current one. Both must leave the view equally empty.
    for (const PasteHistorySelection &selection :
         { PasteHistorySelection { QStringLiteral("history-1"), session.libraryActionGeneration() + 1 },
           PasteHistorySelection { QStringLiteral("no-such-receipt"), session.libraryActionGeneration() } }) {
        SCOPED_TRACE(selection.identity().toStdString());
        PasteReceiptDetails details(session, selection, [] {}, scenario.viewContext(desktop));
        // The view has to be shown here. `isVisible` is false for any child of a hidden parent, so
        // without this line the check on the back button would pass even if the button were never
        // hidden.
        details.show();
        EXPECT_FALSE(details.shown());
        EXPECT_EQ(details.copyButton(), nullptr);
        EXPECT_TRUE(texts(details).isEmpty()) << texts(details).join(u'|').toStdString();
        EXPECT_FALSE(details.backButton().isVisible());
    }
}

// The clipboard is compared with the receipt in the session, and the notice confirms that the copy
// was also announced to the user.
TEST_F(PasteReceiptDetailsTest, CopyCopiesTheResolvedText)
{
    PasteReceiptDetails details(session, select(QStringLiteral("history-1")), [] {}, scenario.viewContext(desktop));
    details.copyButton()->click();
    EXPECT_EQ(scenario.clipboard().text(), receipt(QStringLiteral("history-1")).text);
    EXPECT_EQ(session.notice(), QStringLiteral("Copied to clipboard"));
}

TEST_F(PasteReceiptDetailsTest, ReviewReturnsToTheListAndOpensTheGeneralPane)
{
    // Opening the audio pane first gives the later check its meaning: the settings are left on
    // another pane, so ending on the general one has to be the link's doing.
    session.openSettings(SettingsPage::audio);
    session.setPage(ProductPage::history);
    // The page change is waited for, so the history is really the current page before its details
    // are opened.
    settle([&] { return session.page() == ProductPage::history; });
    auto page = pageWithDetails(QStringLiteral("history-3"));
    auto *review = page->details()->findChild<ProductLinkButton *>();
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->title(), QStringLiteral("Review auto-paste settings"));
    review->click();
    settle([&] { return session.page() == ProductPage::settings; });
    EXPECT_EQ(session.settingsPage(), SettingsPage::general);
    // The selection must be gone as soon as the settings are reached, while the details widget is
    // given time to go in the wait that follows.
    EXPECT_FALSE(page->selected());
    settle([&] { return page->details() == nullptr; });
}

TEST_F(PasteReceiptDetailsTest, BackAndEscapeReturnToTheListButNotWhileTheProfileMenuIsOpen)
{
    auto page = pageWithDetails(QStringLiteral("history-1"));
    // This reference belongs to the details now open. Once the click on it has closed them it must
    // not be used again; the second half of the test opens new details and works through the
    // focused widget instead.
    QToolButton &back = page->details()->backButton();
    EXPECT_EQ(back.accessibleName(), QStringLiteral("Back to paste history"));
    EXPECT_EQ(back.toolTip(), QStringLiteral("Back to paste history"));
    EXPECT_EQ(back.size(), QSize(28, 28));
    // Opened from the list, the keyboard is on the back button.
    EXPECT_TRUE(back.hasFocus());
    back.click();
    EXPECT_EQ(page->details(), nullptr);
    // Back on the list, on the receipt it left.
    EXPECT_EQ(QApplication::focusWidget(), &page->list().rows().front()->textButton());

    // Opens the same receipt again, so that Escape is tried on fresh details.
    page->list().rows().front()->textButton().click();
    ASSERT_NE(page->details(), nullptr);
    session.setProfilePresented(true);
    // Pending events are handled before the key is sent, so that views reacting to the menu flag
    // have taken it in.
    QApplication::processEvents();
    // The key goes to whichever widget has the focus, as a real key press would, and not straight
    // to the details.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_NE(page->details(), nullptr) << "Escape belongs to the open profile menu";

    session.setProfilePresented(false);
    QApplication::processEvents();
    // The same key now closes the details. Only the menu flag has changed since the first press,
    // so the flag alone was holding Escape back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(page->details(), nullptr);
}

TEST_F(PasteReceiptDetailsTest, TheDetailsPassTheAudit)
{
    // Between them the three receipts cover different forms of the view: one with the settings
    // link, one with a context and a submission, and one without retained text, where copying is
    // disabled.
    for (const char *id : { "history-3", "history-4", "history-5" }) {
        SCOPED_TRACE(id);
        auto page = pageWithDetails(QString::fromLatin1(id));
        // The findings are joined into one string and compared with an empty one, so a failure
        // prints each of them on its own line.
        EXPECT_EQ(auditAccessibility(*page).join(u'\n').toStdString(), "");
    }
}
}
