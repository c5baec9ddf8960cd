// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Puts every open popup menu in the application's accessibility tree, after its windows, with its
// entries as its children: Qt leaves popups out of the application's children, so an automation
// tool or a screen reader that looks for an entry by name found none, and could not choose it by
// its action. Menus of a menu bar or of another menu are left where Qt puts them, under their
// bar or menu. Installed once by startViewToolkit, before the tree is first read.
void exposePopupMenus();
