// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class VoiceShortcuts;

// The "Voice Shortcuts" tab of the library's settings: a trigger phrase and its text are added
// as typed, the list shows the store's shortcuts in their order, and the selected rows are
// deleted together with Delete or the row's "Delete" action. An empty store shows its own
// notice instead of an empty list. Main thread only.
class VoiceShortcutsTab final : public QWidget {
    Q_OBJECT

public:
    // The store outlives the tab.
    explicit VoiceShortcutsTab(VoiceShortcuts &shortcuts, QWidget *parent = nullptr);

    QString newTrigger() const;
    QString newContent() const;

    // Adds the typed shortcut when both fields hold text, then empties them.
    void add();
    // Deletes the selected rows.
    void deleteSelected();

private:
    void refreshList();
    void refreshAdd();

    VoiceShortcuts &m_shortcuts;
    QLineEdit *m_trigger;
    QLineEdit *m_content;
    QPushButton *m_add;
    QStackedWidget *m_body;
    QListWidget *m_list;
};
