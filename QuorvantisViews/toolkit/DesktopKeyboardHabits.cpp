// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopKeyboardHabits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>

namespace {
const auto kObjectName = QStringLiteral("quorvantis.desktopKeyboardHabits");

// The enabled button a key event goes to first: the one that holds the keyboard focus.
QAbstractButton *focusedButton(QObject *watched)
{
    auto *button = qobject_cast<QAbstractButton *>(watched);
    return button && button->isEnabled() ? button : nullptr;
}
}

DesktopKeyboardHabits::DesktopKeyboardHabits(QObject *parent)
    : QObject(parent)
{
    setObjectName(kObjectName);
}

void DesktopKeyboardHabits::install()
{
    if (!qApp || qApp->findChild<DesktopKeyboardHabits *>(kObjectName, Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new DesktopKeyboardHabits(qApp));
}

bool DesktopKeyboardHabits::pressesButton(const QKeyEvent &event)
{
    const bool returnKey = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    return returnKey && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool DesktopKeyboardHabits::asksForContextMenu(const QKeyEvent &event)
{
    return event.key() == Qt::Key_F10 && (event.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

bool DesktopKeyboardHabits::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Claimed for the focused button, so that no window-wide Return shortcut takes it first.
        auto &key = static_cast<QKeyEvent &>(*event);
        if (pressesButton(key) && focusedButton(watched))
            key.accept();
        return false;
    }
    case QEvent::KeyPress: {
        auto &key = static_cast<QKeyEvent &>(*event);
        if (pressesButton(key)) {
            QAbstractButton *button = focusedButton(watched);
            if (!button)
                return false;
            if (!key.isAutoRepeat())
                button->click();
            return true;
        }
        auto *widget = qobject_cast<QWidget *>(watched);
        if (asksForContextMenu(key) && widget) {
            // Where the Menu key puts it: the middle of the control, or its text cursor.
            const QPoint position = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, position, widget->mapToGlobal(position), key.modifiers());
            QApplication::sendEvent(widget, &menu);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}
