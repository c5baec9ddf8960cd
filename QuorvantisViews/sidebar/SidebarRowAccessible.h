// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class SidebarRowButton;

// Gives `row` an accessible button interface that also tells whether the row is selected (the
// selectable and selected states), which Qt's own button interface does not. Called from the row's
// constructor, before anything asks for its interface: Qt keeps the interface it made first.
void exposeSidebarRowSelection(SidebarRowButton &row);
