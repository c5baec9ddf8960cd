// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// Titles of other applications' windows as the window system shows them. Callable from any thread;
// every lookup returns within a quarter of a second.
class WindowTitles {
public:
    virtual ~WindowTitles() = default;

    // Title of the active window of the application of process `pid`: the desktop's active window
    // when it belongs to that application, else the application's topmost window. Absent when the
    // application has no titled window or the window system does not answer in time.
    virtual std::optional<QString> activeWindowTitle(qint32 pid) const = 0;
};
