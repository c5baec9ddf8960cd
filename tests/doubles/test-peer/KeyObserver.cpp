// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeerRoles.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdio>

// Maps a window, gives it the input focus and prints a line for each key press and release.
// "ready" comes only after the window is mapped and the server reports it focused.
int observeKeys()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
    XMapRaised(display, window);
    XEvent event;
    do
        XNextEvent(display, &event);
    while (event.type != MapNotify);
    // Focusing a window that is not viewable is a BadMatch error, hence the wait for MapNotify.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    Window focused = None;
    int revert = 0;
    do
        XGetInputFocus(display, &focused, &revert);
    while (focused != window);
    announce("ready");
    for (;;) {
        XNextEvent(display, &event);
        if (event.type != KeyPress && event.type != KeyRelease)
            continue;
        // Group 0 and level 0 ignore modifiers: the A key prints "a" even with Shift held.
        const KeySym keysym = XkbKeycodeToKeysym(display, KeyCode(event.xkey.keycode), 0, 0);
        const char *name = XKeysymToString(keysym);
        std::printf("%s %s\n", event.type == KeyPress ? "down" : "up", name ? name : "?");
        std::fflush(stdout);
    }
}
