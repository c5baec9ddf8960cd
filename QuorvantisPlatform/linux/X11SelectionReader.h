// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "X11Display.h"

#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisPlatform/Clipboard.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

union _XEvent;

// Reads the clipboard selection of another X client over a connection of our own. The owner is a
// process we do not control, so every wait for its answer is bounded: per answer (an owner that
// hangs on one type costs only that much) and for a whole read.
class X11SelectionReader {
public:
    // An owner makes the data of a type when it is asked for it, before its first answer: a GTK
    // application copying a 3840x2160 image encodes it anew for each of a dozen image types (PNG
    // alone takes it over a second, more on a loaded machine) and hands over tens of megabytes in
    // pieces. The limits let such an image be read whole.
    struct Limits {
        // For the owner's first answer to one type, and for each further piece of it.
        std::chrono::milliseconds perType { 4000 };
        std::chrono::milliseconds total { 20000 };
    };

    // Null when there is no X display. Errors that another client's data can provoke are read from
    // the requests' answers; they never reach the process's X error handler.
    [[nodiscard]] static std::unique_ptr<X11SelectionReader> create(Limits limits);
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader &) = delete;
    X11SelectionReader &operator=(const X11SelectionReader &) = delete;

    // Every type the owner offers and delivers in time as bytes, and those it offered that did not
    // arrive in time; empty when nobody owns the clipboard.
    ClipboardRead readItem();
    // The owner's UTF-8 text, if it delivers one in time.
    std::optional<QString> readText();
    // Ends the read under way, and every later one, at once, as if the owner gave nothing more in
    // time. Callable from any thread: for a clipboard that goes away while another thread reads.
    void interrupt();

private:
    using Atom = unsigned long;
    using Window = unsigned long;
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Reply {
        QByteArray data;
        Atom type = 0;
        int format = 0;
    };

    X11SelectionReader(X11DisplayPointer display, Window window, Limits limits, FileDescriptor interruption);
    Atom atom(const char *name) const;
    // Absent when the owner refused the type or did not deliver it in time; `late` tells which.
    std::optional<Reply> convert(Atom target, TimePoint end, bool *late = nullptr);
    TimePoint stepDeadline(TimePoint end) const;
    std::optional<Reply> takeProperty(Atom property);
    std::optional<Reply> readIncrementally(Atom property, TimePoint end, bool *late);
    bool waitForEvent(
        int type, const std::function<bool(const _XEvent &)> &matches, _XEvent &event, TimePoint deadline);

    X11DisplayPointer m_display;
    Window m_window;
    Limits m_limits;
    Atom m_clipboard;
    // Readable once interrupted.
    FileDescriptor m_interruption;
};
