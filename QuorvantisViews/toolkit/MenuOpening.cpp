// SPDX-License-Identifier: GPL-3.0-or-later
#include "MenuOpening.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>

void openMenu(QMenu &menu, const QPoint &position, MenuRequest request)
{
    if (menu.isVisible())
        return;
    closeWhenAnEntryActs(menu);
    menu.popup(position);
    if (request == MenuRequest::keyboard)
        chooseFirstEntry(menu);
}

void chooseFirstEntry(QMenu &menu)
{
    // As the Down key does in the menu: it chooses the first entry that can be chosen and gives the
    // menu the keyboard, which goes back where it was when the menu closes, and the entry's focus
    // reaches a screen reader. setActiveAction() does neither.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(&menu, &down);
}

void closeWhenAnEntryActs(QMenu &menu)
{
    QObject::connect(&menu, &QMenu::triggered, &menu, &QMenu::close, Qt::UniqueConnection);
}
