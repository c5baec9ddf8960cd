// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// The X server's time stamps are milliseconds in 32 bits, which wrap about every 49.7 days. This
// turns them, in the order they arrive, into seconds that keep increasing across the wrap: a stamp
// more than half the range below the last one has wrapped.
class ServerTimeUnwrapper {
public:
    double seconds(quint32 serverMilliseconds)
    {
        if (m_seen && serverMilliseconds < m_last && m_last - serverMilliseconds > 0x80000000u)
            m_wraps += 1;
        m_seen = true;
        m_last = serverMilliseconds;
        return double((m_wraps << 32) | serverMilliseconds) / 1000.0;
    }

private:
    bool m_seen = false;
    quint32 m_last = 0;
    quint64 m_wraps = 0;
};
