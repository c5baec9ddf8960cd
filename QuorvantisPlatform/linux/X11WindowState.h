// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWindow>

// What the window manager is asked of our own windows beyond Qt's window flags, over Qt's own X
// connection. Nothing happens, and the answers are "no", when the application does not run on X.
namespace x11WindowState {

// Asks the window manager to show the mapped `window` on every desktop: _NET_WM_DESKTOP of all
// desktops (0xFFFFFFFF), and _NET_WM_STATE_STICKY for window managers that use that state instead.
// The window manager forgets it when the window is withdrawn, so it is asked after each map.
void requestOnAllDesktops(WId window);

// Whether a compositing manager runs on the default screen (it owns _NET_WM_CM_S<screen>), so a
// translucent window shows what is behind it.
bool compositingManagerRuns();

}
