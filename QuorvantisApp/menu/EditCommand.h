// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

class QWidget;

// The Edit menu's commands on the focused control: text fields and editors, selectable labels
// and the live transcript. A command applies only where it would change or copy something, so
// that the menu offers nothing a control cannot do.
enum class EditCommand { undo, redo, cut, copy, paste, selectAll };

// Whether `command` does something in `focused` (none: nothing has the focus) now.
bool editCommandApplies(EditCommand command, const QWidget *focused);
// Does `command` in `focused`, when it applies.
void performEditCommand(EditCommand command, QWidget *focused);
