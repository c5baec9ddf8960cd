// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Gives every entry of a menu bar that opens a menu an accessible menu item whose one action,
// ShowMenu, opens the menu with its first entry that can be chosen focused, as the keyboard and
// the popup menus do (Qt's own opens it as a click does, with no entry chosen), and closes it when
// it is open. Installed once by startViewToolkit, before the tree is first read.
void exposeMenuBarEntries();
