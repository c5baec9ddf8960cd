// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Runs a view's refresh on a later turn of the main loop, once for a whole burst of
// announcements. The session announces a change before it stores the new value, so a view that
// read the session inside the announcing signal would see the old value; the refresh runs after
// the announcing code has finished. It belongs to the view (its QObject child): a view deleted
// while a refresh is pending is not refreshed. Main thread only.
class ViewRefresh final : public QObject {
    Q_OBJECT

public:
    ViewRefresh(QWidget &view, std::function<void()> refresh);

    // Asks for a refresh on any announcement of `signal`; the signal's arguments are not read.
    template<typename Sender, typename Signal>
    void watch(const Sender *sender, Signal signal)
    {
        connect(sender, signal, this, &ViewRefresh::request);
    }

    // Asks for a refresh; requests before it runs are folded into it.
    void request();

private:
    void run();

    std::function<void()> m_refresh;
    bool m_pending = false;
};
