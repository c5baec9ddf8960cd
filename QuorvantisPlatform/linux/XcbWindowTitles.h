// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/WindowTitles.h>

#include <QtGlobal>

#include <memory>
#include <mutex>
#include <optional>

struct xcb_connection_t;
class Deadline;

// Window titles from the X server: the EWMH active window and stacking list, the owning process
// from the X-Resource extension (not the client's own _NET_WM_PID), the title from _NET_WM_NAME.
// The target application itself is never asked, so a hung target still has its title.
class XcbWindowTitles final : public WindowTitles {
public:
    // Null, with a warning, when no X display can be reached.
    [[nodiscard]] static std::unique_ptr<XcbWindowTitles> create();
    ~XcbWindowTitles() override;
    XcbWindowTitles(const XcbWindowTitles &) = delete;
    XcbWindowTitles &operator=(const XcbWindowTitles &) = delete;

    std::optional<QString> activeWindowTitle(qint32 pid) const override;

private:
    struct Atoms {
        quint32 activeWindow = 0;
        quint32 clientListStacking = 0;
        quint32 windowName = 0;
        quint32 utf8String = 0;
    };
    XcbWindowTitles(xcb_connection_t *connection, quint32 root, const Atoms &atoms);

    std::optional<quint32> windowOfProcess(qint32 pid, const Deadline &deadline) const;
    std::optional<qint32> processOfWindow(quint32 window, const Deadline &deadline) const;
    std::optional<QString> windowTitle(quint32 window, const Deadline &deadline) const;

    // One lookup at a time: a reply is awaited by polling the connection's socket directly.
    mutable std::mutex m_mutex;
    xcb_connection_t *m_connection;
    quint32 m_root;
    Atoms m_atoms;
};
