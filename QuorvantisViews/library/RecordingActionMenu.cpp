// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingActionMenu.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/BorderlessMenuButton.h>
#include <QuorvantisViews/toolkit/MenuOpening.h>
#include <QuorvantisViews/toolkit/ModalStart.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Runs the action menu of one recording and the three dialogs it can open. Opening the menu takes
// a selection, the recording's id with the library generation, and a chosen entry resolves it
// again before acting. Rename, delete and transcribe-again only store that selection;
// showDialogs() then opens, updates or closes dialogs to match the stored selections. Session
// signals lead through the refresh helper to refresh(), which drops selections that no longer
// hold. Code that changes a selection must therefore call showDialogs(), directly or through
// dismiss(), for the screen to follow.
constexpr int kRecordingActionMenuConfirmationWidth = 340;

// Opens a confirmation whose words are set. Its texts stay selectable by the mouse, but out of the
// keyboard's way: Tab goes through the buttons only, and a screen reader reads the texts with the
// window.
void openConfirmation(QMessageBox &box)
{
    // Reaches only labels that exist by now, which is why the texts have to be set before this
    // runs.
    for (QLabel *label : box.findChildren<QLabel *>())
        label->setFocusPolicy(Qt::NoFocus);
    // Wide enough that the message reads in two or three lines, however short the title.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(kRecordingActionMenuConfirmationWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    // Returns at once; the answer arrives later through the dialog's finished signal.
    box.open();
}

// Closes a dialog the menu no longer shows, without it counting as the person's answer.
template<typename Dialog>
void closeDialog(QPointer<Dialog> &dialog)
{
    // The pointer is cleared before done(), because done() emits finished at once and the handlers
    // compare this pointer with their own dialog. Still set, it would make the handler treat the
    // closing as an answer and run dismiss() from inside showDialogs(). Deletion is deferred
    // because the dialog may still be on the call stack.
    if (Dialog *open = dialog.data()) {
        dialog.clear();
        open->done(QDialog::Rejected);
        open->deleteLater();
    }
}
}

QString RecordingActionMenu::deleteTitle(const std::optional<RecordingItem> &recording)
{
    // A recording titled Standup gives "Delete Standup?", and no recording gives "Delete
    // recording?".
    return QStringLiteral("Delete ") + (recording ? recording->title : QStringLiteral("recording")) + u'?';
}

QString RecordingActionMenu::deleteMessage()
{
    return QStringLiteral("This removes the recording and its saved audio from this library.");
}

QString RecordingActionMenu::transcribeAgainTitle()
{
    return QStringLiteral("Transcribe this recording again?");
}

QString RecordingActionMenu::transcribeAgainMessage(TranscriptionMode mode)
{
    switch (mode) {
    case TranscriptionMode::hosted:
        return QStringLiteral("Uses your cloud allowance to transcribe the saved audio. Your previous text will be "
                              "kept, and nothing will be pasted. Any unfinished attempt is checked first.");
    case TranscriptionMode::local:
        return QStringLiteral(
            "Transcribes the saved audio on this computer. Your previous text will be kept, and nothing will be pasted.");
    }
    // Both modes return above, so a new mode needs its own case: reaching this point is undefined
    // behaviour.
    Q_UNREACHABLE();
}

RecordingActionMenu::RecordingActionMenu(ProductSession &session, RecordingItem item, Presentation presentation,
                                         bool includesTranscriptOptions, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_item(std::move(item))
    , m_includesTranscriptOptions(includesTranscriptOptions)
    , m_menu(new QMenu(this))
    , m_refresh(new ViewRefresh(*this, [this] { refresh(); }))
    , m_seenGeneration(session.libraryActionGeneration())
{
    m_menu->setObjectName(QStringLiteral("recordingActionsMenu"));
    // Rebuilding on each opening keeps titles, enabled states and the selection current, so
    // nothing has to update the menu between openings.
    connect(m_menu, &QMenu::aboutToShow, this, &RecordingActionMenu::populate);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // With a button, the content becomes its label and the menu hangs on the button. As a context
    // menu, the content itself fills this widget and m_button stays null.
    switch (presentation) {
    case Presentation::menu:
        m_button = new BorderlessMenuButton(content, m_menu);
        m_button->setObjectName(QStringLiteral("recordingActions"));
        m_button->setAccessibleName(QStringLiteral("Recording actions"));
        m_button->setToolTip(QStringLiteral("Recording actions"));
        layout->addWidget(m_button);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        break;
    case Presentation::context:
        layout->addWidget(content);
        offerAsContextMenu(*content);
        break;
    }

    m_refresh->watch(&m_session, &ProductSession::changed);
    // The slot only notes the announcement and asks for a refresh. Resolving selections right here
    // would check them against the list being replaced.
    connect(&m_session, &ProductSession::recordingsChanged, this, [this] {
        m_recordingsAnnounced = true;
        m_refresh->request();
    });
}

void RecordingActionMenu::offerAsContextMenu(QWidget &target)
{
    // Its requests are taken here (eventFilter), where the key or the button that asked is known.
    target.setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter sees the event before the target does, and the list tells such targets apart from
    // the confirmations, which share the filter. Entries are guarded pointers, so a destroyed
    // target turns null in place of dangling.
    target.installEventFilter(this);
    m_contextTargets.append(&target);
}

bool RecordingActionMenu::eventFilter(QObject *watched, QEvent *event)
{
    // The close event comes before the dialog's finished signal, so the handler in
    // makeConfirmation() can tell this closing from a pressed button. A context target's close is
    // noted too, but matches no confirmation there.
    if (event->type() == QEvent::Close)
        m_closingByWindow = watched;
    if (event->type() == QEvent::ContextMenu && m_contextTargets.contains(watched)) {
        const auto &request = static_cast<const QContextMenuEvent &>(*event);
        openMenu(*m_menu, request.globalPos(),
                 request.reason() == QContextMenuEvent::Keyboard ? MenuRequest::keyboard : MenuRequest::pointer);
        // Consumes the request, so that neither the target nor a parent widget answers it with a
        // second menu.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RecordingActionMenu::setItem(RecordingItem item)
{
    // Compared before the move overwrites m_item. With the same id, say after a rename, open
    // dialogs stay and the next opening of the menu uses the new state.
    const bool another = item.id != m_item.id;
    m_item = std::move(item);
    if (another)
        dismiss();
}

void RecordingActionMenu::dismiss()
{
    // All selections go first; showDialogs() then finds none set and closes whatever is open.
    // Calling this with nothing open is harmless.
    m_renameSelection.reset();
    m_deleteSelection.reset();
    m_retranscribeSelection.reset();
    m_name.clear();
    showDialogs();
}

void RecordingActionMenu::populate()
{
    // Stamps the entries with the generation at opening. Choosing one after the library has moved
    // on then resolves to nothing.
    buttons(RecordingActionSelection { .recordingID = m_item.id, .generation = m_session.libraryActionGeneration() });
}

void RecordingActionMenu::buttons(const RecordingActionSelection &selection)
{
    // Also deletes the previous opening's actions, which the menu owns, together with their
    // connections.
    m_menu->clear();
    for (const RecordingActionItem &entry :
         RecordingActionItem::forRecording(m_session, m_item, m_includesTranscriptOptions)) {
        if (entry.kind == RecordingActionItem::Kind::divider) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(entry.title);
        action->setObjectName(entry.objectName());
        action->setEnabled(entry.enabled);
        if (entry.checked) {
            action->setCheckable(true);
            action->setChecked(*entry.checked);
            // Connected after setChecked(), so that showing the current state does not write it
            // back to the session. The toggle belongs to the session and not to a recording, hence
            // no selection is resolved.
            connect(action, &QAction::toggled, this, [this](bool shows) { m_session.setShowsTranscriptTimestamps(shows); });
            continue;
        }
        // Kind and selection are captured by value, because the entry list and the selection
        // passed by populate() are gone by the time an action triggers.
        connect(action, &QAction::triggered, this, [this, kind = entry.kind, selection] { act(kind, selection); });
    }
}

std::optional<RecordingItem> RecordingActionMenu::resolve(const RecordingActionSelection &selection) const
{
    return selection.recording(m_session);
}

void RecordingActionMenu::act(RecordingActionItem::Kind kind, const RecordingActionSelection &selection)
{
    using Kind = RecordingActionItem::Kind;
    // Entries that need a dialog store the selection and break to showDialogs() at the end; the
    // others act and return.
    const std::optional<RecordingItem> recording = resolve(selection);
    if (!recording)
        return;
    switch (kind) {
    case Kind::rename:
        // Set before showDialogs(), which copies m_name into the new dialog as its starting text.
        m_name = recording->title;
        m_renameSelection = selection;
        break;
    case Kind::retryTranscription:
        m_session.retryTranscription(*recording);
        return;
    case Kind::transcribeAgain:
        m_retranscribeSelection = selection;
        break;
    case Kind::copyTranscript:
        // Checked again because the text may have changed since the entry was enabled.
        if (!recording->text().isEmpty())
            m_session.copy(recording->text());
        return;
    case Kind::exportTranscript:
        // The export starts later, so the selection is resolved a second time then; the recording
        // found above could be outdated or gone.
        startModalLater(*this, [this, selection] {
            if (const std::optional<RecordingItem> chosen = resolve(selection))
                m_session.exportRecording(*chosen);
        });
        return;
    case Kind::deleteRecording:
        m_deleteSelection = selection;
        break;
    // The toggle works through its own connection in buttons(), and a divider has no action.
    case Kind::showTimestamps:
    case Kind::divider:
        return;
    }
    showDialogs();
}

void RecordingActionMenu::refresh()
{
    const quint64 generation = m_session.libraryActionGeneration();
    // A new generation, say 5 after a seen 4, ends all dialogs at once. The pending announcement
    // is dropped with them, as no selection is left to check.
    if (generation != m_seenGeneration) {
        m_seenGeneration = generation;
        m_recordingsAnnounced = false;
        dismiss();
        return;
    }
    // The session stores a new list after announcing it: only now does a selection resolve
    // against it.
    if (m_recordingsAnnounced) {
        m_recordingsAnnounced = false;
        // The name lives only as long as a rename that still resolves, so it is emptied here
        // together with the selection.
        if (!m_renameSelection || !resolve(*m_renameSelection)) {
            m_renameSelection.reset();
            m_name.clear();
        }
        if (m_deleteSelection && !resolve(*m_deleteSelection))
            m_deleteSelection.reset();
        if (m_retranscribeSelection && !resolve(*m_retranscribeSelection))
            m_retranscribeSelection.reset();
    }
    // Runs for plain session changes too, so an open delete title follows a new recording title
    // and the transcribe-again message follows the mode.
    showDialogs();
}

void RecordingActionMenu::showDialogs()
{
    // A dialog opens once its words are set.
    if (m_renameSelection) {
        // A null pointer means the dialog has yet to be made. An open one is reused, so refreshes
        // update it without reopening it.
        const bool opening = !m_renameDialog;
        if (opening)
            makeRenameDialog(*m_renameSelection);
        // m_name already holds what was typed, through nameEdited, so a refresh during editing
        // puts back the same text and not the stored title.
        m_renameDialog->setName(m_name);
        if (opening)
            m_renameDialog->open();
    } else {
        if (m_renameDialog)
            m_renameDialog->setName(m_name);
        closeDialog(m_renameDialog);
    }

    if (m_deleteSelection) {
        const bool opening = !m_deleteDialog;
        if (opening)
            makeDeleteDialog(*m_deleteSelection);
        // Resolved on each pass; if the recording is not found, the title falls back to the
        // wording without a name.
        const QString title = deleteTitle(resolve(*m_deleteSelection));
        m_deleteDialog->setWindowTitle(title);
        m_deleteDialog->setText(title);
        if (opening)
            openConfirmation(*m_deleteDialog);
    } else {
        closeDialog(m_deleteDialog);
    }

    if (m_retranscribeSelection) {
        const bool opening = !m_transcribeAgainDialog;
        if (opening)
            makeTranscribeAgainDialog(*m_retranscribeSelection);
        m_transcribeAgainDialog->setInformativeText(transcribeAgainMessage(m_session.preferences().mode));
        if (opening)
            openConfirmation(*m_transcribeAgainDialog);
    } else {
        closeDialog(m_transcribeAgainDialog);
    }
}

void RecordingActionMenu::makeRenameDialog(const RecordingActionSelection &presented)
{
    auto *dialog = new RecordingRenameDialog(this);
    m_renameDialog = dialog;
    connect(dialog, &RecordingRenameDialog::nameEdited, this, [this](const QString &name) { m_name = name; });
    // Captures the presented selection by value, so the answer applies to the recording the dialog
    // was opened for, whatever the member holds by then.
    connect(dialog, &QDialog::finished, this, [this, dialog, presented](int result) {
        if (m_renameDialog != dialog)
            return; // closed by the menu
        // Cleared before showDialogs() can run, which would otherwise close this finished dialog a
        // second time.
        m_renameDialog.clear();
        dialog->deleteLater();
        switch (result) {
        case RecordingRenameDialog::saved:
            // The name goes as typed: the session trims it.
            if (const std::optional<RecordingItem> recording = resolve(presented))
                m_session.rename(*recording, m_name);
            // Comes after the rename, because dismiss() empties m_name.
            dismiss();
            break;
        case RecordingRenameDialog::cancelled:
            dismiss();
            break;
        default:
            // Any other result, neither saved nor cancelled, ends only the rename and leaves the
            // other selections alone.
            m_renameSelection.reset();
            showDialogs();
        }
    });
}

void RecordingActionMenu::makeDeleteDialog(const RecordingActionSelection &presented)
{
    // Hands over the members themselves, since makeConfirmation() stores the box in one and later
    // resets the other.
    QMessageBox &box = makeConfirmation(m_deleteDialog, m_deleteSelection, presented,
                                        { QStringLiteral("delete"), QStringLiteral("Delete recording"),
                                          QMessageBox::DestructiveRole },
                                        [this](const RecordingItem &recording) { m_session.deleteRecording(recording); });
    box.setObjectName(QStringLiteral("deleteRecording"));
    box.setIcon(QMessageBox::Warning);
    box.setInformativeText(deleteMessage());
    // The safe answer is the default.
    box.setDefaultButton(qobject_cast<QPushButton *>(box.escapeButton()));
}

void RecordingActionMenu::makeTranscribeAgainDialog(const RecordingActionSelection &presented)
{
    // A refusal becomes the session's error.
    QMessageBox &box = makeConfirmation(m_transcribeAgainDialog, m_retranscribeSelection, presented,
                                        { QStringLiteral("transcribeAgain"), QStringLiteral("Transcribe again"),
                                          QMessageBox::AcceptRole },
                                        [this](const RecordingItem &recording) { m_session.retranscribe(recording); });
    box.setObjectName(QStringLiteral("transcribeAgain"));
    box.setWindowTitle(transcribeAgainTitle());
    box.setText(transcribeAgainTitle());
}

QMessageBox &RecordingActionMenu::makeConfirmation(QPointer<QMessageBox> &dialog,
                                                   std::optional<RecordingActionSelection> &selection,
                                                   const RecordingActionSelection &presented, const Answer &answer,
                                                   std::function<void(const RecordingItem &)> perform)
{
    auto *box = new QMessageBox(this);
    dialog = box;
    // Forgets an earlier closing, so that a stale mark cannot match a new box that happens to get
    // the same address.
    m_closingByWindow = nullptr;
    // The text can contain a recording's title, so characters such as angle brackets must show as
    // typed and not be read as markup.
    box->setTextFormat(Qt::PlainText);
    QPushButton *confirm = box->addButton(answer.title, answer.role);
    confirm->setObjectName(answer.objectName);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // A starting choice that a caller may replace, as makeDeleteDialog() does with the escape
    // button.
    box->setDefaultButton(confirm);
    box->setEscapeButton(cancel);
    // Escape answers with "Cancel"; the window system's close clears only this confirmation.
    box->installEventFilter(this);
    // The references are captured as addresses because the handler runs long after this call
    // returns. They must point to members of this menu: the connection has the menu as its context
    // and ends with it.
    connect(box, &QDialog::finished, this,
            [this, box, confirm, presented, dialog = &dialog, selection = &selection, perform = std::move(perform)] {
                if (*dialog != box)
                    return; // closed by the menu
                dialog->clear();
                box->deleteLater();
                // Must come before the button check and return early, so that this path neither
                // performs the action nor dismisses the other dialogs.
                if (m_closingByWindow == box) {
                    m_closingByWindow = nullptr;
                    selection->reset();
                    showDialogs();
                    return;
                }
                if (box->clickedButton() == confirm) {
                    if (const std::optional<RecordingItem> recording = resolve(presented))
                        perform(*recording);
                }
                // Follows both buttons, also when the recording no longer resolves and nothing was
                // performed.
                dismiss();
            });
    return *box;
}
