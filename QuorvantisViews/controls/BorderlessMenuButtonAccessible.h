// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Gives every BorderlessMenuButton an accessible menu button whose one action, ShowMenu, opens its
// menu with its first entry chosen, as the keyboard does. Installed once, before the first button
// is asked for its interface.
void exposeMenuButtonAction();
