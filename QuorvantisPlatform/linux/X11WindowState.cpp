// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11WindowState.h"

#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

// Xlib last: its macros break Qt headers after it.
#include <xcb/xcb.h>
#include <X11/Xlib.h>

namespace {
// Asks the X window manager to keep a window on all desktops and finds out whether a compositing
// manager runs, over the connection Qt already holds. Both public functions fetch that connection
// first and give up if it is null, as it is when the application does not run on X. They then turn
// names into atoms, at the cost of one blocking round trip each, and act through xcb. The Xlib
// display serves only to find the default screen and its root window.
struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};

QNativeInterface::QX11Application *qtX11()
{
    return qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

xcb_connection_t *qtConnection()
{
    QNativeInterface::QX11Application *x11 = qtX11();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t x11WindowStateInternAtom(xcb_connection_t *connection, const QByteArray &name)
{
    // With false for only-if-exists the server creates a missing atom, so XCB_ATOM_NONE comes back
    // only when the request fails.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, false, uint16_t(name.size()), name.constData());
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}
}

namespace x11WindowState {

void requestOnAllDesktops(WId window)
{
    xcb_connection_t *connection = qtConnection();
    QNativeInterface::QX11Application *x11 = qtX11();
    // The order matters: a non-null connection implies a non-null x11, which makes the display()
    // call valid.
    if (!connection || !window || !x11->display())
        return;
    const xcb_atom_t desktop = x11WindowStateInternAtom(connection, "_NET_WM_DESKTOP");
    const xcb_atom_t state = x11WindowStateInternAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = x11WindowStateInternAtom(connection, "_NET_WM_STATE_STICKY");
    const xcb_window_t root = RootWindow(x11->display(), DefaultScreen(x11->display()));
    const auto send = [&](xcb_atom_t type, std::array<quint32, 5> data) {
        if (type == XCB_ATOM_NONE)
            return;
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = xcb_window_t(window);
        message.type = type;
        std::copy(data.begin(), data.end(), message.data.data32);
        // The event goes to the root window with the substructure masks because the window manager
        // listens there; message.window names the window that is meant.
        xcb_send_event(connection, false, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
    };
    // Every desktop, from an application (source 1).
    send(desktop, { 0xFFFFFFFF, 1, 0, 0, 0 });
    // Add (1) the state, for window managers that keep a window on all desktops through it.
    if (sticky != XCB_ATOM_NONE)
        send(state, { 1, sticky, 0, 1, 0 });
    // xcb only buffers the events, so without a flush they could stay unsent.
    xcb_flush(connection);
}

bool compositingManagerRuns()
{
    QNativeInterface::QX11Application *x11 = qtX11();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !x11->display())
        return false;
    const int screen = DefaultScreen(x11->display());
    // For screen 0 the selection is _NET_WM_CM_S0.
    const xcb_atom_t selection = x11WindowStateInternAtom(connection, "_NET_WM_CM_S" + QByteArray::number(screen));
    if (selection == XCB_ATOM_NONE)
        return false;
    const xcb_get_selection_owner_cookie_t cookie = xcb_get_selection_owner(connection, selection);
    const std::unique_ptr<xcb_get_selection_owner_reply_t, FreeReply> owner(
        xcb_get_selection_owner_reply(connection, cookie, nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

}
