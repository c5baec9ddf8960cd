// SPDX-License-Identifier: GPL-3.0-or-later
#include "MenuOpening.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>

void openMenu(QMenu &menu, const QPoint &position, MenuRequest request)
{
    if (menu.isVisible())
        return;
    // A click or a key closes the menu before its entry acts; an entry's own accessible action
    // triggers it and leaves the menu open over whatever it starts.
    QObject::connect(&menu, &QMenu::triggered, &menu, &QMenu::close, Qt::UniqueConnection);
    menu.popup(position);
    if (request != MenuRequest::keyboard)
        return;
    // As the Down key does in the menu: it chooses the first entry that can be chosen and gives the
    // menu the keyboard, which goes back where it was when the menu closes, and the entry's focus
    // reaches a screen reader. setActiveAction() does neither.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(&menu, &down);
}
