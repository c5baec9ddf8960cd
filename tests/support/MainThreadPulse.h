// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>

// A repeating timer on the thread that makes it, which keeps the latest it ever fired past its
// interval: what a user would feel as a window that stopped answering. Counts while it lives.
class MainThreadPulse {
public:
    explicit MainThreadPulse(std::chrono::milliseconds interval = std::chrono::milliseconds(50))
        : m_interval(interval)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const std::chrono::milliseconds since(m_sinceLast.restart());
            m_worstLateness = std::max(m_worstLateness, since - m_interval);
            ++m_beats;
        });
        m_sinceLast.start();
        m_timer.start(m_interval);
    }

    // How much later than its interval the timer fired at its worst; what has gone by since the
    // last beat counts too, so a loop stuck right now shows.
    std::chrono::milliseconds worstLateness() const
    {
        return std::max(m_worstLateness, std::chrono::milliseconds(m_sinceLast.elapsed()) - m_interval);
    }
    int beats() const { return m_beats; }

private:
    std::chrono::milliseconds m_interval;
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    std::chrono::milliseconds m_worstLateness{0};
    int m_beats = 0;
};
