// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Gives every BorderlessMenuButton an accessible menu button whose one action, ShowMenu, opens its
// menu. Qt's own interface for a tool button offers that action but carries it out only for
// buttons that open their menu after a delay, so a screen reader could not open these. Installed
// once, before the first button is asked for its interface.
void exposeMenuButtonAction();
