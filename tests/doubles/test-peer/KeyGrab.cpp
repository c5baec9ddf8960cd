// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeerRoles.h"

#include <X11/Xlib.h>

#include <cstdio>

// Turns a keysym name into a keycode, grabs that key on the root window and prints its presses and
// releases. A name that is unknown or has no key on the current keyboard returns 1.
int grabKey(const char *keysymName)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const KeySym keysym = XStringToKeysym(keysymName);
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (keycode == 0)
        return 1;
    XGrabKey(display, keycode, AnyModifier, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
    // Waits until the server has processed the grab, so "ready" cannot precede it.
    XSync(display, False);
    announce("ready");
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress || event.type == KeyRelease) {
            std::printf("%s %s\n", event.type == KeyPress ? "down" : "up", keysymName);
            std::fflush(stdout);
        }
    }
}
