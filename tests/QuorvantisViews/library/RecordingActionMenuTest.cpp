// SPDX-License-Identifier: GPL-3.0-or-later
#include "../DeterministicViewFixture.h"

#include <QuorvantisProduct/model/TranscriptionRetryError.h>
#include <QuorvantisViews/library/RecordingActionMenu.h>
#include <QuorvantisViews/library/RecordingActions.h>
#include <QuorvantisViews/library/RecordingRenameDialog.h>

#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/SessionScenario.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

namespace {
using Member = FakeSessionDriver::Member;
using Presentation = RecordingActionMenu::Presentation;

// A Library on the fake driver, with a context-menu form of the menu for one recording.
class RecordingActionMenuTest : public DeterministicViewFixture {
protected:
    // Must stay declared before `session`, which is bound to a session inside it: members are
    // initialized in the order of their declaration.
    SessionScenario scenario { QStringLiteral("library") };
    ProductSession &session = scenario.session();

    const RecordingItem &recording(const QString &id) const
    {
        // `id` has to be in the Library, as the result is dereferenced without a check. The
        // reference points into the session's own list, so use or copy it before another list is
        // published.
        const auto found = std::find_if(session.recordings().begin(), session.recordings().end(),
                                        [&](const RecordingItem &item) { return item.id == id; });
        return *found;
    }

    std::unique_ptr<RecordingActionMenu> makeMenu(const QString &id, Presentation presentation = Presentation::context,
                                                  bool includesTranscriptOptions = false)
    {
        // Both lookups read the Library as it is at this moment. A recording published later
        // reaches the menu through the session or `setItem`, not through this helper.
        return std::make_unique<RecordingActionMenu>(session, recording(id), presentation, includesTranscriptOptions,
                                                     new QLabel(recording(id).title));
    }

    // Runs the session's work and the views' refreshes until `reached` holds.
    void settle(const std::function<bool()> &reached) { ASSERT_TRUE(scenario.advanceUntil(reached)); }

    // Opens the menu as a person would and chooses the entry `name`; false when it is not there
    // or disabled.
    static bool choose(RecordingActionMenu &menu, const QString &name)
    {
        // `popup()` returns at once, where `exec()` would block, so the entry can be looked up by
        // its object name while the menu is open.
        menu.menu().popup(QPoint());
        QAction *action = menu.menu().findChild<QAction *>(name);
        const bool chosen = action && action->isEnabled();
        // The menu is hidden before the action runs, the order in which Qt handles a real choice.
        // Whether the entry was enabled has been read by then.
        menu.menu().hide();
        if (chosen)
            action->trigger();
        return chosen;
    }

    // The Library announces `recordings`, and the views have refreshed.
    void publish(const QList<RecordingItem> &recordings)
    {
        // The event carries the whole Library, so a recording left out of `recordings` has gone.
        // The session must have taken the list before the posted events are sent, or the views'
        // refreshes might not be queued yet.
        scenario.driver().sendEvent(DriverEvent::library(recordings));
        settle([&] { return session.recordings() == recordings; });
        QCoreApplication::sendPostedEvents();
    }

    static void typeName(QLineEdit &field, const QString &text)
    {
        // Selecting everything first makes one Backspace empty the field, so an empty `text`
        // leaves it empty. In a field that is already empty the key has nothing to remove.
        field.selectAll();
        QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QCoreApplication::sendEvent(&field, &erase);
        for (const QChar character : text) {
            // One key press per character, with key code 0, since the line edit inserts the
            // event's text. `sendEvent` delivers straight to the field, which therefore needs no
            // focus.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(&field, &press);
        }
    }

    // The ways a name goes into the field: typed, or set over the accessibility interface as a
    // screen reader's or automation tool's SetTextContents does, or as its DeleteText then
    // InsertText do.
    enum class Entry { typed, setContents, deleteAndInsert };

    static void enterName(QLineEdit &field, const QString &text, Entry entry)
    {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&field);
        // Typing works without an accessibility interface, the other two ways don't. A failed
        // assertion leaves only this helper, so the test goes on and reports the field's old text
        // as well.
        ASSERT_TRUE(entry == Entry::typed || (accessible && accessible->editableTextInterface()));
        switch (entry) {
        case Entry::typed:
            typeName(field, text);
            break;
        case Entry::setContents:
            // Replaces the range from 0 to the character count in one step, so the field is never
            // seen empty in between.
            accessible->editableTextInterface()->replaceText(0, accessible->textInterface()->characterCount(), text);
            break;
        case Entry::deleteAndInsert:
            // Two separate changes: the field is empty after the first, and the text then goes in
            // at 0. The name has to follow the second change too, not just the first.
            accessible->editableTextInterface()->deleteText(0, accessible->textInterface()->characterCount());
            accessible->editableTextInterface()->insertText(0, text);
            break;
        }
    }
};

// The entries of an opened menu: title, enabled and checkable state, separators as "—".
QStringList actionMenuOpenedEntries(RecordingActionMenu &menu)
{
    menu.menu().popup(QPoint());
    QStringList entries;
    for (const QAction *action : menu.menu().actions()) {
        // A toggle is marked as such but not as on or off, so two menus compare equal whatever its
        // value. The tests that care about the value read `isChecked()`.
        entries.append(action->isSeparator() ? QStringLiteral("—")
                                             : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)"))
                               + (action->isCheckable() ? QStringLiteral(" [toggle]") : QString()));
    }
    menu.menu().hide();
    return entries;
}

TEST_F(RecordingActionMenuTest, BothPresentationsOpenTheSameEntriesAndOnlyTheMenuHasANamedButton)
{
    // The two recordings differ in their retry entry, as the last two expectations show:
    // recording-3 offers a retry and recording-1 "Transcribe again". Both forms are compared for
    // each.
    for (const QString &id : { QStringLiteral("recording-3"), QStringLiteral("recording-1") }) {
        const auto context = makeMenu(id, Presentation::context, true);
        const auto button = makeMenu(id, Presentation::menu, true);
        // Each call closes its menu before it returns, so the two menus are never open together.
        const QStringList entries = actionMenuOpenedEntries(*context);
        EXPECT_EQ(actionMenuOpenedEntries(*button), entries) << id.toStdString();
        EXPECT_EQ(entries.first(), QStringLiteral("Show timestamps [toggle]"));
        EXPECT_EQ(context->menuButton(), nullptr);
        ASSERT_NE(button->menuButton(), nullptr);
        EXPECT_EQ(button->menuButton()->accessibleName(), QStringLiteral("Recording actions"));
        // Return or Space (a click) opens it with its first entry chosen.
        button->menuButton()->click();
        // `click()` must return with the menu still open. Had the button run the menu in a
        // blocking loop, the menu would be closed by this point.
        ASSERT_TRUE(button->menu().isVisible());
        ASSERT_NE(button->menu().activeAction(), nullptr);
        EXPECT_EQ(button->menu().activeAction()->text(), QStringLiteral("Show timestamps"));
        button->menu().hide();
    }
    EXPECT_TRUE(actionMenuOpenedEntries(*makeMenu(QStringLiteral("recording-3"))).contains(QStringLiteral("Retry transcription")));
    EXPECT_TRUE(actionMenuOpenedEntries(*makeMenu(QStringLiteral("recording-1"))).contains(QStringLiteral("Transcribe again\u2026")));
}

TEST_F(RecordingActionMenuTest, RecordingActionsIsA28WideButtonOfTheGivenHeightWithoutTranscriptOptions)
{
    // Only the height varies: 24 gives 28 by 24 for the widget and for the button inside it, so
    // the button fills the widget with no margin.
    for (const int height : { 28, 24 }) {
        RecordingActions actions(session, recording(QStringLiteral("recording-1")), false, height, scenario.viewContext(desktop));
        EXPECT_EQ(actions.size(), QSize(28, height));
        EXPECT_EQ(actions.menu().menuButton()->size(), QSize(28, height));
        // The false passed above leaves out the transcript options, so "Rename" comes first where
        // the toggle would otherwise be.
        EXPECT_EQ(actionMenuOpenedEntries(actions.menu()).first(), QStringLiteral("Rename"));
    }
}

TEST_F(RecordingActionMenuTest, TheTimestampsToggleIsBoundToTheSession)
{
    const auto menu = makeMenu(QStringLiteral("recording-1"), Presentation::menu, true);
    menu->menu().popup(QPoint());
    QAction *toggle = menu->menu().findChild<QAction *>(QStringLiteral("showTimestamps"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    // Triggering a checkable action flips it, and the session must hold the new value at once:
    // nothing is settled in between.
    toggle->trigger();
    EXPECT_TRUE(session.showsTranscriptTimestamps());
    menu->menu().hide();
    menu->menu().popup(QPoint());
    // The action is looked up again after reopening instead of reusing `toggle`, so the test
    // doesn't rely on the menu keeping its actions from one opening to the next.
    EXPECT_TRUE(menu->menu().findChild<QAction *>(QStringLiteral("showTimestamps"))->isChecked());
    menu->menu().hide();
}

TEST_F(RecordingActionMenuTest, AMenuOpenedBeforeTheLibraryMovedOnDoesNothing)
{
    // A copy, because the session's own list changes with the driver. Every new driver below
    // announces this same list.
    const QList<RecordingItem> library = session.recordings();
    for (const QString &name : { QStringLiteral("rename"), QStringLiteral("transcribeAgain"), QStringLiteral("copyTranscript"),
                                QStringLiteral("exportTranscript"), QStringLiteral("deleteRecording") }) {
        SCOPED_TRACE(name.toStdString());
        const auto menu = makeMenu(QStringLiteral("recording-1"));
        menu->menu().popup(QPoint());
        // The action is kept after the menu closes and triggered only once the driver has been
        // replaced, as if the choice arrived late.
        QAction *action = menu->menu().findChild<QAction *>(name);
        ASSERT_NE(action, nullptr);
        menu->menu().hide();

        // Another Library, which lists the same recording.
        auto next = std::make_shared<FakeSessionDriver>();
        // Read before the driver is replaced, since the wait looks for any difference from it.
        // Read afterwards, it might already be the new value and the wait would never end well.
        const quint64 before = session.libraryActionGeneration();
        session.replaceDriver(next);
        settle([&] { return session.libraryActionGeneration() != before; });
        // The recordings are equal to the old ones, so a check by id or by content would let the
        // action through. Only the generation tells the two Libraries apart.
        next->sendEvent(DriverEvent::library(library));
        settle([&] { return session.recordings() == library; });

        int exports = 0;
        // Returning no path stands for a cancelled chooser; here it is enough to count the calls.
        // The lambda refers to this pass's `exports`, so each pass must install its own before it
        // triggers anything.
        session.chooseExportDestination = [&](const RecordingItem &) {
            ++exports;
            return std::optional<QString>();
        };
        action->trigger();
        // An export opens its chooser on a later turn. Without sending the posted events, a count
        // of 0 would prove nothing.
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(menu->renameSelection() || menu->deleteSelection() || menu->retranscribeSelection());
        EXPECT_EQ(menu->renameDialog(), nullptr);
        EXPECT_EQ(menu->deleteDialog(), nullptr);
        EXPECT_EQ(menu->transcribeAgainDialog(), nullptr);
        EXPECT_EQ(exports, 0);
        EXPECT_EQ(scenario.clipboard().text(), std::nullopt);
        EXPECT_EQ(session.notice(), std::nullopt);
        EXPECT_EQ(session.errorMessage(), std::nullopt);
        for (const Member member : { Member::rename, Member::deleteRecording, Member::retranscribe })
            EXPECT_TRUE(next->callsOf(member).isEmpty());
    }
}

TEST_F(RecordingActionMenuTest, DuringAnAccountChangeRetriesAreDisabledAndEveryActionDoesNothing)
{
    // Set before the menus are made, so their entries are built during the account change.
    session.setIsAccountTransitioning(true);
    for (const QString &id : { QStringLiteral("recording-1"), QStringLiteral("recording-3") }) {
        const auto menu = makeMenu(id);
        const QStringList entries = actionMenuOpenedEntries(*menu);
        // Which of the two is listed depends on the recording, and either must be disabled. On
        // failure the message shows the whole menu.
        EXPECT_TRUE(entries.contains(QStringLiteral("Retry transcription (disabled)"))
                    || entries.contains(QStringLiteral("Transcribe again\u2026 (disabled)")))
            << entries.join(u'|').toStdString();
        // The result of `choose` is ignored on purpose: some of these entries are enabled and do
        // get triggered. What counts is that no selection, clipboard text or notice follows.
        for (const QString &name : { QStringLiteral("rename"), QStringLiteral("copyTranscript"),
                                    QStringLiteral("exportTranscript"), QStringLiteral("deleteRecording") })
            choose(*menu, name);
        EXPECT_FALSE(menu->renameSelection() || menu->deleteSelection() || menu->retranscribeSelection());
    }
    EXPECT_EQ(scenario.clipboard().text(), std::nullopt);
    EXPECT_EQ(session.notice(), std::nullopt);
}

// The name is the field's text however it got there: typed, or set by an assistive tool, which
// Qt's line edit does not report as an edit.
TEST_F(RecordingActionMenuTest, RenameOffersTheTitleAndSendsTheNameAsEntered)
{
    // One menu serves all three ways of entering a name, so each opening must start from the
    // recording's title and not from what the previous pass left.
    const auto menu = makeMenu(QStringLiteral("recording-1"));
    // The driver's calls add up over the passes, so each wait is for one more than before: 1 in
    // the first pass, 2 in the second, 3 in the third.
    qsizetype renames = 0;
    for (const Entry entry : { Entry::typed, Entry::setContents, Entry::deleteAndInsert }) {
        SCOPED_TRACE(int(entry));
        ASSERT_TRUE(choose(*menu, QStringLiteral("rename")));
        RecordingRenameDialog *dialog = menu->renameDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename recording"));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->field().text(), QStringLiteral("Standup notes"));
        EXPECT_EQ(dialog->field().accessibleName(), QStringLiteral("Recording name"));

        // The order matters: the last row stays in the field and is what gets saved. Blank names
        // can't be saved, but "  x  " can.
        const struct {
            const char *entered;
            bool savable;
        } names[] { { "", false }, { "   ", false }, { "  x  ", true } };
        for (const auto &name : names) {
            enterName(dialog->field(), QString::fromLatin1(name.entered), entry);
            // The field and `name()` both keep the spaces as entered. They are trimmed only on the
            // way to the driver, which receives "x" for "  x  ".
            EXPECT_EQ(dialog->field().text(), QString::fromLatin1(name.entered));
            EXPECT_EQ(menu->name(), QString::fromLatin1(name.entered));
            EXPECT_EQ(dialog->saveButton().isEnabled(), name.savable) << '"' << name.entered << '"';
        }

        dialog->saveButton().click();
        // The dialog and the name are gone as soon as Save is clicked, before the driver is
        // called, so `dialog` must not be used from here on.
        EXPECT_EQ(menu->renameDialog(), nullptr);
        EXPECT_EQ(menu->name(), QString());
        settle([&] { return scenario.driver().callsOf(Member::rename).size() == renames + 1; });
        ++renames;
        EXPECT_EQ(scenario.driver().callsOf(Member::rename).last().arguments,
                  (QStringList { QStringLiteral("recording-1"), QStringLiteral("x") }));
    }
    // Line breaks count as blank like spaces do, and one visible character is enough to make a
    // name savable.
    EXPECT_FALSE(RecordingRenameDialog::canSave(QStringLiteral("\n \r\n")));
    EXPECT_TRUE(RecordingRenameDialog::canSave(QStringLiteral("\nx")));

    // An unchanged title is sent like any other.
    ASSERT_TRUE(choose(*menu, QStringLiteral("rename")));
    // Saves without touching the field, so the title that was filled in on opening is the name
    // sent.
    menu->renameDialog()->saveButton().click();
    settle([&] { return scenario.driver().callsOf(Member::rename).size() == renames + 1; });
    EXPECT_EQ(scenario.driver().callsOf(Member::rename).last().arguments.last(), QStringLiteral("Standup notes"));
}

TEST_F(RecordingActionMenuTest, DeleteConfirmationFollowsTheTitleAndDeletesOnce)
{
    // Without a title the question falls back to the general word.
    EXPECT_EQ(RecordingActionMenu::deleteTitle(std::nullopt), QStringLiteral("Delete recording?"));
    const auto menu = makeMenu(QStringLiteral("recording-1"));
    ASSERT_TRUE(choose(*menu, QStringLiteral("deleteRecording")));
    QMessageBox *box = menu->deleteDialog();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Delete Standup notes?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("This removes the recording and its saved audio from this library."));
    auto *remove = box->findChild<QPushButton *>(QStringLiteral("delete"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(box->buttonRole(remove), QMessageBox::DestructiveRole);
    // `QMessageBox` takes a lone `RejectRole` button as its escape button, and without one it
    // ignores Escape and `close()`. The tests below that close this box in those ways depend on
    // the role.
    EXPECT_EQ(box->buttonRole(box->findChild<QPushButton *>(QStringLiteral("cancel"))), QMessageBox::RejectRole);

    QList<RecordingItem> renamed = session.recordings();
    // Edits a copy; the session sees the new title only when it is published.
    for (RecordingItem &item : renamed) {
        if (item.id == QLatin1String("recording-1"))
            item.title = QStringLiteral("Monday standup");
    }
    publish(renamed);
    // The same box as before: an open confirmation follows the new title in place and isn't closed
    // and opened again.
    EXPECT_EQ(box->text(), QStringLiteral("Delete Monday standup?"));

    remove->click();
    EXPECT_EQ(menu->deleteDialog(), nullptr);
    settle([&] { return scenario.driver().callsOf(Member::deleteRecording).size() == 1; });
    EXPECT_EQ(scenario.driver().callsOf(Member::deleteRecording).first().arguments.first(), QStringLiteral("recording-1"));
    // This condition is true from the start, so the wait has no goal of its own. The count is then
    // read again to show that one click made a single call.
    settle([] { return true; });
    EXPECT_EQ(scenario.driver().callsOf(Member::deleteRecording).size(), 1);
}

TEST_F(RecordingActionMenuTest, DialogsCloseWithoutActingWhenTheirRecordingLeavesOrTheGenerationMoves)
{
    const auto menu = makeMenu(QStringLiteral("recording-1"));
    // The dialogs don't exclude one another, so several can be open at once on the same menu, each
    // with its own selection.
    ASSERT_TRUE(choose(*menu, QStringLiteral("deleteRecording")));
    ASSERT_TRUE(choose(*menu, QStringLiteral("rename")));
    // Another recording leaving closes nothing.
    QList<RecordingItem> shorter = session.recordings();
    // `shorter` is cut down step by step, first recording-2 and then recording-1. Both must be
    // listed, since `erase` may not be given the end of the list.
    shorter.erase(std::find_if(shorter.begin(), shorter.end(),
                               [](const RecordingItem &item) { return item.id == QLatin1String("recording-2"); }));
    publish(shorter);
    EXPECT_NE(menu->deleteDialog(), nullptr);
    EXPECT_NE(menu->renameDialog(), nullptr);

    shorter.erase(std::find_if(shorter.begin(), shorter.end(),
                               [](const RecordingItem &item) { return item.id == QLatin1String("recording-1"); }));
    publish(shorter);
    EXPECT_EQ(menu->deleteDialog(), nullptr);
    EXPECT_EQ(menu->renameDialog(), nullptr);
    EXPECT_EQ(menu->name(), QString());

    // Every dialog open, then the generation moves on.
    const auto completed = makeMenu(QStringLiteral("recording-4"));
    // Recording-1 has left the Library by now, so this half needs another recording that offers
    // "Transcribe again".
    ASSERT_TRUE(choose(*completed, QStringLiteral("rename")));
    ASSERT_TRUE(choose(*completed, QStringLiteral("deleteRecording")));
    ASSERT_TRUE(choose(*completed, QStringLiteral("transcribeAgain")));
    // A draft that differs from the title, so that there is entered text to be cleared when the
    // dialog closes.
    typeName(completed->renameDialog()->field(), QStringLiteral("Draft"));
    // Closing may delete the field along with its dialog. The `QPointer` turns null in that case,
    // and the text is checked only if the field is still there.
    const QPointer<QLineEdit> field = &completed->renameDialog()->field();
    session.setIsAccountTransitioning(true);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(completed->renameDialog(), nullptr);
    EXPECT_EQ(completed->deleteDialog(), nullptr);
    EXPECT_EQ(completed->transcribeAgainDialog(), nullptr);
    EXPECT_EQ(completed->name(), QString());
    if (field) {
        EXPECT_EQ(field->text(), QString());
    }
    settle([] { return true; });
    // Nothing was confirmed in either half, so the driver must have no call from the whole test.
    EXPECT_TRUE(scenario.driver().callsOf(Member::rename).isEmpty());
    EXPECT_TRUE(scenario.driver().callsOf(Member::deleteRecording).isEmpty());
    EXPECT_TRUE(scenario.driver().callsOf(Member::retranscribe).isEmpty());
}

TEST_F(RecordingActionMenuTest, ADialogClosedByTheWindowSystemClearsOnlyItsOwnSelection)
{
    const auto menu = makeMenu(QStringLiteral("recording-1"));
    ASSERT_TRUE(choose(*menu, QStringLiteral("deleteRecording")));
    ASSERT_TRUE(choose(*menu, QStringLiteral("rename")));
    ASSERT_TRUE(choose(*menu, QStringLiteral("transcribeAgain")));
    // `close()` is what a window manager's close button leads to. It clears the selection behind
    // this dialog and leaves the other two alone.
    menu->renameDialog()->close();
    EXPECT_EQ(menu->renameSelection(), std::nullopt);
    EXPECT_EQ(menu->renameDialog(), nullptr);
    menu->deleteDialog()->close();
    EXPECT_EQ(menu->deleteSelection(), std::nullopt);
    EXPECT_EQ(menu->deleteDialog(), nullptr);
    // The third dialog is still open on purpose: the second half needs it to show what Escape
    // closes.
    ASSERT_NE(menu->transcribeAgainDialog(), nullptr);
    EXPECT_TRUE(menu->retranscribeSelection());

    // Escape cancels, and "Cancel" closes everything.
    ASSERT_TRUE(choose(*menu, QStringLiteral("rename")));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape goes to the rename dialog alone, yet the "Transcribe again" dialog closes with it.
    // That is the difference from `close()` above, which ends only its own dialog.
    QCoreApplication::sendEvent(menu->renameDialog(), &escape);
    EXPECT_EQ(menu->renameDialog(), nullptr);
    EXPECT_EQ(menu->transcribeAgainDialog(), nullptr);
    EXPECT_FALSE(menu->renameSelection() || menu->deleteSelection() || menu->retranscribeSelection());
    settle([] { return true; });
    EXPECT_TRUE(scenario.driver().callsOf(Member::retranscribe).isEmpty());
    EXPECT_TRUE(scenario.driver().callsOf(Member::deleteRecording).isEmpty());
}

TEST_F(RecordingActionMenuTest, EscapeInTheDeleteConfirmationDeletesNothing)
{
    const auto menu = makeMenu(QStringLiteral("recording-1"));
    ASSERT_TRUE(choose(*menu, QStringLiteral("deleteRecording")));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(menu->deleteDialog(), &escape);
    EXPECT_EQ(menu->deleteDialog(), nullptr);
    EXPECT_EQ(menu->deleteSelection(), std::nullopt);
    // The dialog is already gone, so this leaves room for a deletion that was queued before the
    // driver's calls are checked.
    settle([] { return true; });
    EXPECT_TRUE(scenario.driver().callsOf(Member::deleteRecording).isEmpty());
}

TEST_F(RecordingActionMenuTest, TranscribeAgainNamesTheModeAndReachesTheDriver)
{
    const struct {
        TranscriptionMode mode;
        QString message;
    } modes[] {
        { TranscriptionMode::hosted,
          QStringLiteral("Uses your cloud allowance to transcribe the saved audio. Your previous text will be kept, and "
                         "nothing will be pasted. Any unfinished attempt is checked first.") },
        { TranscriptionMode::local,
          QStringLiteral("Transcribes the saved audio on this computer. Your previous text will be kept, and nothing "
                         "will be pasted.") },
    };
    for (const auto &mode : modes) {
        // The preferences are changed in a copy and set as a whole. The menu is made afterwards,
        // so its dialog opens with the new mode.
        ProductPreferences preferences = session.preferences();
        preferences.mode = mode.mode;
        session.setPreferences(preferences);
        const auto menu = makeMenu(QStringLiteral("recording-1"));
        ASSERT_TRUE(choose(*menu, QStringLiteral("transcribeAgain")));
        QMessageBox *box = menu->transcribeAgainDialog();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Transcribe this recording again?"));
        EXPECT_EQ(box->informativeText(), mode.message);
        // The static text and the open dialog must agree, so the message has one source for each
        // mode.
        EXPECT_EQ(RecordingActionMenu::transcribeAgainMessage(mode.mode), mode.message);
        // Cancelling keeps the driver free of calls, which lets the wait at the end expect exactly
        // one.
        box->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
        EXPECT_EQ(menu->transcribeAgainDialog(), nullptr);
    }

    const auto menu = makeMenu(QStringLiteral("recording-1"));
    ASSERT_TRUE(choose(*menu, QStringLiteral("transcribeAgain")));
    // The button has the same object name as the menu's entry. Searching inside the dialog for a
    // `QPushButton` keeps the two apart.
    menu->transcribeAgainDialog()->findChild<QPushButton *>(QStringLiteral("transcribeAgain"))->click();
    EXPECT_EQ(menu->transcribeAgainDialog(), nullptr);
    settle([&] { return scenario.driver().callsOf(Member::retranscribe).size() == 1; });
    EXPECT_EQ(scenario.driver().callsOf(Member::retranscribe).first().arguments.first(), QStringLiteral("recording-1"));
}

TEST_F(RecordingActionMenuTest, ATranscribeAgainRefusedSinceTheDialogOpenedShowsTheRefusal)
{
    const auto menu = makeMenu(QStringLiteral("recording-1"));
    ASSERT_TRUE(choose(*menu, QStringLiteral("transcribeAgain")));
    QMessageBox *box = menu->transcribeAgainDialog();
    ASSERT_NE(box, nullptr);
    // The dialog was opened while a new transcription was allowed; the recorder becomes busy only
    // now. The driver must first receive the start, and its snapshot then makes the session busy.
    session.start();
    settle([&] { return scenario.driver().callsOf(Member::start).size() == 1; });
    scenario.driver().sendEvent(DriverEvent::snapshot(SessionSnapshot { .phase = RecordingPhase::recording }));
    settle([&] { return session.snapshot().isBusy(); });

    // The box is still open and its button still works, so the refusal is decided at the click and
    // not at opening. It appears as the session's error, and the driver isn't asked.
    box->findChild<QPushButton *>(QStringLiteral("transcribeAgain"))->click();
    EXPECT_EQ(menu->transcribeAgainDialog(), nullptr);
    EXPECT_EQ(session.errorMessage(), TranscriptionRetryError(TranscriptionRetryError::Kind::busy).description());
    EXPECT_TRUE(scenario.driver().callsOf(Member::retranscribe).isEmpty());
}

TEST_F(RecordingActionMenuTest, CopyPutsTheTextOnTheClipboardAndACancelledExportSaysNothing)
{
    const auto menu = makeMenu(QStringLiteral("recording-1"));
    ASSERT_TRUE(choose(*menu, QStringLiteral("copyTranscript")));
    // Copying is done by the time `choose` returns: nothing is settled before the clipboard and
    // the notice are read.
    EXPECT_EQ(scenario.clipboard().text(), QStringLiteral("Notes for Standup notes."));
    EXPECT_EQ(session.notice(), QStringLiteral("Copied to clipboard"));

    // The chooser opens on a later turn, once for two choices made before it and one made while
    // it is open.
    session.setNotice(std::nullopt);
    int chooserCalls = 0;
    session.chooseExportDestination = [&](const RecordingItem &chosen) {
        EXPECT_EQ(chosen.id, QStringLiteral("recording-1"));
        ++chooserCalls;
        // Chooses export again from inside the chooser and sends the posted events there. If that
        // choice were queued as another export, the chooser would open within itself and the count
        // would pass 1.
        EXPECT_TRUE(choose(*menu, QStringLiteral("exportTranscript")));
        QCoreApplication::sendPostedEvents();
        return std::optional<QString>();
    };
    ASSERT_TRUE(choose(*menu, QStringLiteral("exportTranscript")));
    ASSERT_TRUE(choose(*menu, QStringLiteral("exportTranscript")));
    // Still 0, as both choices have only been queued; the events sent next open the chooser once
    // for the two of them.
    EXPECT_EQ(chooserCalls, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(session.notice(), std::nullopt);
    EXPECT_EQ(session.errorMessage(), std::nullopt);

    // Without text both wait.
    const auto failed = makeMenu(QStringLiteral("recording-3"));
    // Recording-3 has no text, so both entries are disabled and `choose` reports false without
    // triggering them.
    EXPECT_FALSE(choose(*failed, QStringLiteral("copyTranscript")));
    EXPECT_FALSE(choose(*failed, QStringLiteral("exportTranscript")));
}

TEST_F(RecordingActionMenuTest, ShowingAnotherRecordingClosesTheDialogs)
{
    const auto menu = makeMenu(QStringLiteral("recording-1"));
    ASSERT_TRUE(choose(*menu, QStringLiteral("deleteRecording")));
    // A copy with the same id and another title. The dialog belongs to the id, so this counts as
    // the same recording and the confirmation stays open; recording-2 below closes it and clears
    // its selection.
    RecordingItem same = recording(QStringLiteral("recording-1"));
    same.title = QStringLiteral("Retitled");
    menu->setItem(same);
    EXPECT_NE(menu->deleteDialog(), nullptr);
    menu->setItem(recording(QStringLiteral("recording-2")));
    EXPECT_EQ(menu->deleteDialog(), nullptr);
    EXPECT_EQ(menu->deleteSelection(), std::nullopt);
}

TEST_F(RecordingActionMenuTest, RetryGoesToTheDriverWithTheRecording)
{
    const auto menu = makeMenu(QStringLiteral("recording-3"));
    // Unlike "Transcribe again", a retry has no confirmation: the choice alone leads to the
    // driver's call.
    ASSERT_TRUE(choose(*menu, QStringLiteral("retryTranscription")));
    settle([&] { return scenario.driver().callsOf(Member::retryTranscription).size() == 1; });
    EXPECT_EQ(scenario.driver().callsOf(Member::retryTranscription).first().arguments.first(), QStringLiteral("recording-3"));
}

TEST_F(RecordingActionMenuTest, TheButtonTheMenuAndTheDialogsPassTheAudit)
{
    RecordingActions actions(session, recording(QStringLiteral("recording-1")), true, 28, scenario.viewContext(desktop));
    // The audit's findings are joined and compared with an empty string, so a failure prints each
    // of them on a line of its own.
    EXPECT_EQ(auditAccessibility(actions).join(u'\n').toStdString(), "");
    EXPECT_EQ(actions.menu().menuButton()->toolTip(), QStringLiteral("Recording actions"));
    // The menu is audited while it is open, with its entries in place.
    actions.menu().menu().popup(QPoint());
    EXPECT_EQ(auditAccessibility(actions.menu().menu()).join(u'\n').toStdString(), "");
    actions.menu().menu().hide();

    RecordingActionMenu &menu = actions.menu();
    ASSERT_TRUE(choose(menu, QStringLiteral("rename")));
    EXPECT_EQ(auditAccessibility(*menu.renameDialog()).join(u'\n').toStdString(), "");
    // Closes the dialog before the next one opens, since they could otherwise stay open side by
    // side. Each is then audited on its own.
    menu.dismiss();
    ASSERT_TRUE(choose(menu, QStringLiteral("deleteRecording")));
    EXPECT_EQ(auditAccessibility(*menu.deleteDialog()).join(u'\n').toStdString(), "");
    menu.dismiss();
    ASSERT_TRUE(choose(menu, QStringLiteral("transcribeAgain")));
    EXPECT_EQ(auditAccessibility(*menu.transcribeAgainDialog()).join(u'\n').toStdString(), "");
}
}
