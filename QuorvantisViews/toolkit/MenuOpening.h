// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QMenu;
class QPoint;

// How a menu was asked for.
enum class MenuRequest {
    // A click.
    pointer,
    // A key (Space, Return, Menu, Shift+F10) or an assistive tool's ShowMenu action.
    keyboard,
};

// Opens `menu` at `position` (global) as a popup, which runs no event loop of its own: whoever
// asked has its answer while the menu is open. Asked from the keyboard, it opens with its first
// entry that can be chosen active, focused and announced to a screen reader, as the desktop's
// menus do (chooseFirstEntry). An entry chosen by an assistive tool's action closes it, as a click
// does (closeWhenAnEntryActs). A menu already open stays as it is.
void openMenu(QMenu &menu, const QPoint &position, MenuRequest request);

// Makes the first entry of the open `menu` that can be chosen active, focused and announced to a
// screen reader, as the Down key does.
void chooseFirstEntry(QMenu &menu);

// Closes `menu` when one of its entries acts, also by its own accessible action, which Qt leaves
// open over whatever the entry starts. A click or a key has closed it already.
void closeWhenAnEntryActs(QMenu &menu);
