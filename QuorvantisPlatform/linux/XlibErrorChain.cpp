// SPDX-License-Identifier: GPL-3.0-or-later
#include "XlibErrorChain.h"

#include <X11/Xlib.h>

#include <mutex>
#include <set>

namespace {

// Sorts Xlib errors by connection: handleError() drops those on adopted displays and passes the
// rest to the handler that the first adopt() replaced, with g_mutex guarding the shared state.
std::mutex g_mutex;
std::set<Display *> g_adopted;
XErrorHandler g_previous = nullptr;
bool g_installed = false;

int handleError(Display *display, XErrorEvent *event)
{
    XErrorHandler previous = nullptr;
    {
        const std::lock_guard lock(g_mutex);
        if (g_adopted.count(display) > 0)
            return 0;
        // Copied so that the previous handler runs without the lock; it may not return.
        previous = g_previous;
    }
    return previous ? previous(display, event) : 0;
}

} // namespace

void XlibErrorChain::adopt(Display *display)
{
    const std::lock_guard lock(g_mutex);
    g_adopted.insert(display);
    if (!g_installed) {
        g_previous = XSetErrorHandler(handleError);
        g_installed = true;
    }
}

void XlibErrorChain::release(Display *display)
{
    const std::lock_guard lock(g_mutex);
    g_adopted.erase(display);
}
