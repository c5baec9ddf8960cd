// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How soon another process's window answers the X server's ping (_NET_WM_PING, which the window
// names among its WM_PROTOCOLS). A Qt application answers it from its main thread, so the delay of
// each answer is how long that thread was busy when the ping arrived: a frozen window answers late.

#include <QuorvantisPlatform/linux/X11Display.h>

#include <tests/support/PolledWait.h>

#include <QElapsedTimer>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>

namespace window_pings {

// The `_NET_WM_PID` of `window`, or 0.
inline unsigned long windowPid(Display *display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            != Success
        || !data)
        return 0;
    const unsigned long pid = count == 1 && format == 32 ? *reinterpret_cast<unsigned long *>(data) : 0;
    XFree(data);
    return pid;
}

// The viewable top-level window (below the window manager's frames) of `pid` titled `title`.
inline std::optional<Window> viewableWindowBelow(Display *display, Window parent, unsigned long pid,
                                                 const QString &title, int depth = 0)
{
    Window root = 0;
    Window parentOfParent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOfParent, &children, &count))
        return std::nullopt;
    std::optional<Window> found;
    for (unsigned int index = 0; index < count && !found; ++index) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[index], &attributes) || attributes.map_state != IsViewable)
            continue;
        char *name = nullptr;
        if (windowPid(display, children[index]) == pid && XFetchName(display, children[index], &name) && name
            && QString::fromUtf8(name) == title)
            found = children[index];
        if (name)
            XFree(name);
        if (!found && depth < 2)
            found = viewableWindowBelow(display, children[index], pid, title, depth + 1);
    }
    if (children)
        XFree(children);
    return found;
}

// The window of process `pid` titled `title` once it is on screen, looked for every 2 ms while the
// event loop runs; none after `timeout`.
inline std::optional<Window> waitForViewableWindow(qint64 pid, const QString &title, std::chrono::milliseconds timeout)
{
    const X11DisplayPointer display = openX11Display();
    if (!display)
        return std::nullopt;
    std::optional<Window> window;
    runUntilAskingEvery(
        std::chrono::milliseconds(2),
        [&] {
            window = viewableWindowBelow(display.get(), DefaultRootWindow(display.get()), static_cast<unsigned long>(pid), title);
            return window.has_value();
        },
        timeout);
    return window;
}

// Pings a window every `interval` from a thread and a display connection of its own, from its
// construction until stop(), and keeps the delay of each answer.
class Prober {
public:
    using Delay = std::optional<std::chrono::microseconds>;

    Prober(Window window, std::chrono::milliseconds interval)
        : m_window(window)
        , m_interval(interval)
        , m_thread([this] { run(); })
    {
    }
    ~Prober() { stop(std::chrono::milliseconds(0)); }
    Prober(const Prober &) = delete;
    Prober &operator=(const Prober &) = delete;

    // Stops pinging, waits up to `grace` for the answers still out, and gives the delay of every
    // ping sent, in order: none for one not answered, or for all of them when there was no
    // display to ping through.
    std::vector<Delay> stop(std::chrono::milliseconds grace)
    {
        if (m_thread.joinable()) {
            m_grace = grace;
            m_stopping = true;
            m_thread.join();
        }
        return m_delays;
    }

private:
    void run()
    {
        const X11DisplayPointer display = openX11Display();
        if (!display)
            return;
        const Window root = DefaultRootWindow(display.get());
        // The application sends its answer to the root window for the window manager, with the
        // structure-notify mask (Qt's choice), so every client that watches the root's structure
        // receives it too.
        XSelectInput(display.get(), root, StructureNotifyMask);
        const Atom protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
        const Atom ping = XInternAtom(display.get(), "_NET_WM_PING", False);
        QElapsedTimer clock;
        clock.start();
        std::map<long, qint64> sentAt;   // serial -> microseconds since start
        qint64 nextPing = 0;
        qint64 deadline = -1;
        for (;;) {
            const qint64 now = clock.nsecsElapsed() / 1000;
            if (m_stopping && deadline < 0)
                deadline = now + std::chrono::duration_cast<std::chrono::microseconds>(m_grace.load()).count();
            if (deadline >= 0 && (sentAt.empty() || now >= deadline))
                break;
            if (deadline < 0 && now >= nextPing) {
                XEvent event {};
                event.xclient.type = ClientMessage;
                event.xclient.window = m_window;
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = long(ping);
                event.xclient.data.l[1] = long(m_delays.size());
                event.xclient.data.l[2] = long(m_window);
                sentAt.emplace(long(m_delays.size()), now);
                m_delays.emplace_back();
                XSendEvent(display.get(), m_window, False, NoEventMask, &event);
                XFlush(display.get());
                nextPing += std::chrono::duration_cast<std::chrono::microseconds>(m_interval).count();
            }
            const qint64 wakeAt = deadline >= 0 ? deadline : nextPing;
            pollfd connection {.fd = ConnectionNumber(display.get()), .events = POLLIN, .revents = 0};
            if (XPending(display.get()) == 0)
                ::poll(&connection, 1, int(std::max<qint64>(0, (wakeAt - now + 999) / 1000)));
            while (XPending(display.get()) > 0) {
                XEvent event;
                XNextEvent(display.get(), &event);
                if (event.type != ClientMessage || event.xclient.message_type != protocols
                    || Atom(event.xclient.data.l[0]) != ping || Window(event.xclient.data.l[2]) != m_window)
                    continue;
                const auto sent = sentAt.find(event.xclient.data.l[1]);
                if (sent == sentAt.end())
                    continue;
                m_delays[std::size_t(sent->first)] = std::chrono::microseconds(clock.nsecsElapsed() / 1000 - sent->second);
                sentAt.erase(sent);
            }
        }
    }

    const Window m_window;
    const std::chrono::milliseconds m_interval;
    std::atomic<bool> m_stopping {false};
    std::atomic<std::chrono::milliseconds> m_grace {std::chrono::milliseconds(0)};
    std::vector<Delay> m_delays;
    std::thread m_thread;
};

// The longest delay among `delays`; none when one of them was never answered or there are none.
inline std::optional<std::chrono::microseconds> longest(const std::vector<Prober::Delay> &delays)
{
    std::chrono::microseconds longest {0};
    for (const Prober::Delay &delay : delays) {
        if (!delay)
            return std::nullopt;
        longest = std::max(longest, *delay);
    }
    if (delays.empty())
        return std::nullopt;
    return longest;
}

}
