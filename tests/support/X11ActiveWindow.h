// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/linux/X11Display.h>

#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The window the window manager has made active (_NET_ACTIVE_WINDOW), 0 when there is none.
inline WId activeX11Window()
{
    // The pointer closes this connection on each return, so only the property's data needs freeing
    // by hand.
    const X11DisplayPointer display = openX11Display();
    if (!display)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    const Atom property = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
    // A missing property still returns Success, so the null check on the data catches that case.
    if (XGetWindowProperty(display.get(), DefaultRootWindow(display.get()), property, 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &remaining, &data) != Success || !data)
        return 0;
    // Xlib hands out 32-bit items as unsigned long, 8 bytes each on 64-bit Linux, hence the cast.
    // A property of another type than XA_WINDOW gives a count of 0.
    const WId window = count == 1 ? WId(*reinterpret_cast<unsigned long *>(data)) : 0;
    XFree(data);
    return window;
}
