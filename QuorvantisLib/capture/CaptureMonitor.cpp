// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureMonitor.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

// Decides under one lock whether each chunk joins the capture and updates the byte count, level
// and silent run together, so that a snapshot never mixes two chunks. Pausing refuses chunks
// without ending the capture.
CaptureMonitor::CaptureMonitor(qint64 maximumBytes)
    : m_maximumBytes(maximumBytes)
{
}

bool CaptureMonitor::admit(const QByteArray &chunk)
{
    const std::lock_guard lock(m_lock);
    if (m_paused)
        return false;
    // The limit is final: with 90 of 100 bytes used, a chunk of 20 is refused, and so is a later
    // one of 10 that would fit. Otherwise the capture would go on with a hole in it.
    if (m_reachedLengthLimit || m_bytes + chunk.size() > m_maximumBytes) {
        m_reachedLengthLimit = true;
        return false;
    }
    m_bytes += chunk.size();
    m_level = level(chunk);
    const bool silent = std::all_of(chunk.cbegin(), chunk.cend(), [](char byte) { return byte == 0; });
    // One nonzero byte ends the run. An empty chunk passes the test above but adds nothing.
    m_silentBytes = silent ? m_silentBytes + chunk.size() : 0;
    return true;
}

void CaptureMonitor::setPaused(bool paused)
{
    const std::lock_guard lock(m_lock);
    // Only the level falls to zero on a pause; the byte count and the silent run carry on from
    // where they were.
    m_paused = paused;
    if (paused)
        m_level = 0;
}

CaptureMonitorSnapshot CaptureMonitor::snapshot() const
{
    const std::lock_guard lock(m_lock);
    return {m_bytes, m_level, m_reachedLengthLimit, m_silentBytes};
}

double CaptureMonitor::level(const QByteArray &chunk)
{
    // A trailing odd byte is no sample.
    const qsizetype samples = chunk.size() / 2;
    // Without a whole sample the mean below would divide by zero.
    if (samples == 0)
        return 0;
    const char *data = chunk.constData();
    double sumSquares = 0;
    for (qsizetype i = 0; i < samples; ++i) {
        const double sample = qFromLittleEndian<qint16>(data + 2 * i) / 32768.0;
        sumSquares += sample * sample;
    }
    // An RMS of 0.1 gives 0.5; from 0.2 upwards the result stays at 1.
    return std::min(5.0 * std::sqrt(sumSquares / double(samples)), 1.0);
}
