// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/RecordingShortcutTrigger.h>
#include <QuorvantisProduct/setup/RecordingShortcutSetup.h>

#include <QDialog>

class QLabel;
class QPushButton;

// The shortcut test as a window-modal sheet over the settings: what to press, what came of it, and
// "Done" (also Escape, or closing the sheet) that closes the check. "Try again" starts a new check
// once nothing arrived. The settings view opens it while a check is open and takes it away when the
// check closes; the trigger is the one stored when it opened.
class ShortcutCheckSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 380;
    static constexpr int margin = 20;
    static constexpr int spacing = 14;
    static constexpr int titleSize = 17;

    // The message for the check's state; `tapKey` names the tap key.
    static QString message(RecordingShortcutSetup::Check check, RecordingShortcutTrigger trigger, const QString &tapKey);

    ShortcutCheckSheet(RecordingShortcutSetup &setup, RecordingShortcutTrigger trigger, const QString &tapKey,
        QWidget *parent);

    QLabel &messageLabel() const { return *m_message; }
    // Null for the tap key.
    QLabel *keyNote() const { return m_keyNote; }
    QPushButton &tryAgainButton() const { return *m_tryAgain; }
    QPushButton &doneButton() const { return *m_done; }

private:
    void refresh();

    RecordingShortcutSetup &m_setup;
    const RecordingShortcutTrigger m_trigger;
    const QString m_tapKey;
    QLabel *m_message;
    QLabel *m_keyNote = nullptr;
    QPushButton *m_tryAgain;
    QPushButton *m_done;
};
