// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11Display.h"

#include <X11/Xlib.h>

// Opens X connections in owning pointers that close them; null ones need no closing.
void X11DisplayCloser::operator()(Display *display) const
{
    XCloseDisplay(display);
}

X11DisplayPointer openX11Display()
{
    return X11DisplayPointer(XOpenDisplay(nullptr));
}
