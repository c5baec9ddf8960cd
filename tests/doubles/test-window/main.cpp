// SPDX-License-Identifier: GPL-3.0-or-later
// Opens one top-level window with the identity the arguments ask for, prints "window <id>" once it
// is mapped, and stays until it is killed or its standard input closes.
//   --class <instance> <class>   WM_CLASS
//   --gtk-app-id <id>            _GTK_APPLICATION_ID
//   --kde-desktop-file <name>    _KDE_NET_WM_DESKTOP_FILE
//   --type <normal|dialog>       _NET_WM_WINDOW_TYPE
//   --skip-taskbar               _NET_WM_STATE_SKIP_TASKBAR
//   --claim-pid <pid>            _NET_WM_PID, which a client can set to anything
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Creates a window whose identity properties come from the command line, maps it, prints its id
// and waits. The properties are set before mapping, so a window manager can read them when the
// window first appears. After that the loop discards X events and watches standard input, whose
// end closes the display and exits with 0.
void setText(Display *display, Window window, const char *property, const std::string &value)
{
    XChangeProperty(display, window, XInternAtom(display, property, False), XInternAtom(display, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(value.c_str()), int(value.size()));
}

// Xlib reads format 32 data as longs, the size of an Atom, so the address of one atom serves as a
// one-element array.
void setAtom(Display *display, Window window, const char *property, const char *value)
{
    const Atom atom = XInternAtom(display, value, False);
    XChangeProperty(display, window, XInternAtom(display, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&atom), 1);
}

} // namespace

int main(int argc, char **argv)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0,
                                              WhitePixel(display, DefaultScreen(display)));
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Moves the loop's own index forward, so a value is not parsed as the next option. A
        // missing value ends the process with status 2.
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", option.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (option == "--class") {
            // Separate statements fix the order of the two reads: "--class a B" gives instance a
            // and class B. The hint only points into these strings, so they must outlive the
            // XSetClassHint call.
            std::string instance = next();
            std::string className = next();
            XClassHint hint{instance.data(), className.data()};
            XSetClassHint(display, window, &hint);
        } else if (option == "--gtk-app-id") {
            setText(display, window, "_GTK_APPLICATION_ID", next());
        } else if (option == "--kde-desktop-file") {
            setText(display, window, "_KDE_NET_WM_DESKTOP_FILE", next());
        } else if (option == "--type") {
            // Values other than "dialog" give the normal type.
            const std::string type = next() == "dialog" ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_NORMAL";
            setAtom(display, window, "_NET_WM_WINDOW_TYPE", type.c_str());
        } else if (option == "--skip-taskbar") {
            setAtom(display, window, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR");
        } else if (option == "--claim-pid") {
            // Must be a long, since Xlib reads one long per format 32 item even where that is 64
            // bits.
            const long pid = std::strtol(next().c_str(), nullptr, 10);
            XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char *>(&pid), 1);
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    // Selected before mapping; otherwise MapNotify would not be delivered and the loop below would
    // not end.
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify)
            break;
    }
    std::printf("window %lu\n", window);
    std::fflush(stdout);

    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        // Xlib may already hold events in its own queue, where poll cannot see them, so the queue
        // is emptied before blocking.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        if (poll(fds, 2, -1) < 0)
            continue;
        // Tests for more than POLLIN because a closed pipe may report only POLLHUP; read then
        // returns 0 and ends the loop.
        if (fds[1].revents != 0) {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
