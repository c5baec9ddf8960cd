// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingActionItem.h"
#include "RecordingRenameDialog.h"

#include <QuorvantisProduct/model/RecordingItem.h>
#include <QuorvantisProduct/model/TranscriptionMode.h>
#include <QuorvantisProduct/session/RecordingActionSelection.h>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ProductSession;
class QMenu;
class QToolButton;
class ViewRefresh;

// Every action on one Library recording: the transcript-timestamps toggle, rename, retry,
// transcribe again, copy, export and delete, as a menu button labelled by `content` (`menu`) or
// as the context menu of `content` (`context`). The entries are made each time the menu opens,
// for a selection of the recording taken then; each action resolves that selection again and
// does nothing once the Library has moved on. Rename, delete and transcribe-again open their
// window-modal dialogs, which stay open while the session goes on: a change of the Library's
// generation or of the shown recording closes them all, and one whose recording leaves the
// Library closes too.
class RecordingActionMenu final : public QWidget {
    Q_OBJECT

public:
    enum class Presentation { menu, context };

    // The dialogs' words, by the Library as it is now.
    // "Delete " + the title + "?", "recording" standing in when there is no recording.
    static QString deleteTitle(const std::optional<RecordingItem> &recording);
    static QString deleteMessage();
    static QString transcribeAgainTitle();
    static QString transcribeAgainMessage(TranscriptionMode mode);

    // `content` becomes this widget's child.
    RecordingActionMenu(ProductSession &session, RecordingItem item, Presentation presentation,
                        bool includesTranscriptOptions, QWidget *content, QWidget *parent = nullptr);

    const RecordingItem &item() const { return m_item; }
    // Shows another state of the recording, or another recording: a new id closes every dialog.
    void setItem(RecordingItem item);

    // The menu both presentations open; its entries are made when it is about to show.
    QMenu &menu() const { return *m_menu; }
    // The button of the `menu` presentation; null for `context`.
    QToolButton *menuButton() const { return m_button; }
    // Opens the menu as `target`'s context menu too: by the right button, the Menu key or
    // Shift+F10, where the request puts it, its first entry chosen when a key asked. The `context`
    // presentation offers it on its content.
    void offerAsContextMenu(QWidget &target);

    const std::optional<RecordingActionSelection> &renameSelection() const { return m_renameSelection; }
    const std::optional<RecordingActionSelection> &deleteSelection() const { return m_deleteSelection; }
    const std::optional<RecordingActionSelection> &retranscribeSelection() const { return m_retranscribeSelection; }
    const QString &name() const { return m_name; }

    // The open dialogs; null while closed.
    RecordingRenameDialog *renameDialog() const { return m_renameDialog; }
    QMessageBox *deleteDialog() const { return m_deleteDialog; }
    QMessageBox *transcribeAgainDialog() const { return m_transcribeAgainDialog; }

    // Closes every dialog and empties the name.
    void dismiss();

protected:
    // Notes a confirmation that the window system closes, and opens the menu on a context-menu
    // request of a target offered it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Fills the menu for a selection taken now.
    void populate();
    void buttons(const RecordingActionSelection &selection);
    void act(RecordingActionItem::Kind kind, const RecordingActionSelection &selection);
    std::optional<RecordingItem> resolve(const RecordingActionSelection &selection) const;
    void refresh();
    // Opens the dialog of each selection that is set, closes the others and brings the open ones'
    // words up to date.
    void showDialogs();
    // Make the dialogs for the selection they present; showDialogs() opens them once their words
    // are set.
    void makeRenameDialog(const RecordingActionSelection &presented);
    void makeDeleteDialog(const RecordingActionSelection &presented);
    void makeTranscribeAgainDialog(const RecordingActionSelection &presented);
    // The confirming button of a confirmation, beside its "Cancel".
    struct Answer {
        QString objectName;
        QString title;
        QMessageBox::ButtonRole role;
    };
    // Makes a confirmation of `presented` kept in `dialog` for `selection`: its answer resolves the
    // presented selection and, when it still resolves, hands the recording to `perform`; then, as
    // "Cancel" does, everything closes. Closed by the window system, only `selection` is cleared.
    QMessageBox &makeConfirmation(QPointer<QMessageBox> &dialog, std::optional<RecordingActionSelection> &selection,
                                  const RecordingActionSelection &presented, const Answer &answer,
                                  std::function<void(const RecordingItem &)> perform);

    ProductSession &m_session;
    RecordingItem m_item;
    bool m_includesTranscriptOptions;
    QMenu *m_menu;
    QToolButton *m_button = nullptr;
    // The widgets whose context menu this is (offerAsContextMenu).
    QList<QPointer<QWidget>> m_contextTargets;
    ViewRefresh *m_refresh;

    std::optional<RecordingActionSelection> m_renameSelection;
    std::optional<RecordingActionSelection> m_deleteSelection;
    std::optional<RecordingActionSelection> m_retranscribeSelection;
    QString m_name;

    // The generation seen at the last refresh, and whether the recordings were announced since.
    quint64 m_seenGeneration;
    bool m_recordingsAnnounced = false;

    // The confirmation the window system is closing, if any.
    const QObject *m_closingByWindow = nullptr;

    QPointer<RecordingRenameDialog> m_renameDialog;
    QPointer<QMessageBox> m_deleteDialog;
    QPointer<QMessageBox> m_transcribeAgainDialog;
};
