// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QKeyEvent;

// The keys a Linux desktop's users expect of every control, which Qt leaves to each widget:
// - Return and Enter press the focused button (Qt's buttons take only Space outside a dialog's
//   default button), before any window-wide Return shortcut, so the focused button wins;
// - Shift+F10 opens the focused control's context menu, as the Menu key does.
// One per application, made by startViewToolkit and owned by the application object.
class DesktopKeyboardHabits final : public QObject {
    Q_OBJECT

public:
    // Installs the habits on the application once; later calls find them there.
    static void install();

    // Whether `event` presses the focused button: Return or Enter without a modifier (the keypad's
    // flag aside).
    static bool pressesButton(const QKeyEvent &event);
    // Whether `event` asks for the focused control's context menu: Shift+F10.
    static bool asksForContextMenu(const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit DesktopKeyboardHabits(QObject *parent);
};
