// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GlobalShortcuts.h"

#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QKeySequenceEdit;
class QToolButton;

// Records one key combination for a named global shortcut: a key field that listens while it has
// the focus, and a clear button. While it listens the package lets its hot keys go, so that they
// reach the field, and takes them again after. The first chord with a key other than a modifier
// ends the listening; a key no shortcut can use is refused. Escape cancels and keeps the
// combination there was; Tab and Shift+Tab move on as anywhere else. A recorded or cleared
// combination is stored for the name and handed to `onChange` (none when cleared). The package
// outlives the recorder.
class ShortcutRecorder final : public QWidget {
    Q_OBJECT

public:
    // `accessibleName` names the key field; the clear button is "Clear " followed by it.
    ShortcutRecorder(GlobalShortcuts &shortcuts, QString name, const QString &accessibleName,
        QWidget *parent = nullptr);
    ~ShortcutRecorder() override;

    std::function<void(std::optional<KeyCombination>)> onChange;

    bool isListening() const { return m_listening; }
    // Shows the combination stored for the name, after someone else stored one.
    void showStored();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether the field's key press was handled here (always, while listening).
    bool takeChord(const QKeyEvent &event);
    void focusPreviousStop();
    void clear();
    void setListening(bool listening);

    GlobalShortcuts &m_shortcuts;
    const QString m_name;
    QKeySequenceEdit *m_field;
    QToolButton *m_clear;
    bool m_listening = false;
};
