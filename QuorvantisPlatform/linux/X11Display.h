// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

typedef struct _XDisplay Display;

struct X11DisplayCloser {
    void operator()(Display *display) const;
};
using X11DisplayPointer = std::unique_ptr<Display, X11DisplayCloser>;

// A connection of our own to the X server named by DISPLAY, apart from Qt's, so that our requests
// and the events we wait for never mix with the application's. Null when there is no display.
X11DisplayPointer openX11Display();
