// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/capture/CaptureWav.h>

#include <QByteArray>
#include <QtGlobal>

#include <mutex>

// One consistent reading of a capture monitor.
struct CaptureMonitorSnapshot {
    qint64 bytes = 0;
    double level = 0;
    // A chunk was refused because the capture would no longer fit in a WAV file.
    bool reachedLengthLimit = false;
    // The bytes admitted since the last chunk that held a sample other than zero: audio of exact
    // digital silence, which no microphone gives, only an input that delivers nothing.
    qint64 silentBytes = 0;

    // At 24 kHz mono 16-bit, 48,000 bytes are one second.
    double durationSeconds() const { return double(bytes) / 48000.0; }
    double silentSeconds() const { return double(silentBytes) / 48000.0; }
    bool operator==(const CaptureMonitorSnapshot &) const = default;
};

// The pause gate of one capture: it refuses chunks while paused, and otherwise counts their
// bytes, measures the level of the latest one and counts how long the input has been silent. It also refuses every chunk that would take
// the capture past the largest payload a WAV file can describe. Thread-safe.
class CaptureMonitor {
public:
    explicit CaptureMonitor(qint64 maximumBytes = qint64(kMaxWavPayloadBytes));

    // True when the chunk is part of the capture.
    bool admit(const QByteArray &chunk);
    void setPaused(bool paused);
    CaptureMonitorSnapshot snapshot() const;

    // Loudness of 16-bit little-endian samples, 0 to 1: five times the RMS, capped at 1.
    static double level(const QByteArray &chunk);

private:
    const qint64 m_maximumBytes;
    mutable std::mutex m_lock;
    bool m_paused = false;
    qint64 m_bytes = 0;
    double m_level = 0;
    bool m_reachedLengthLimit = false;
    qint64 m_silentBytes = 0;
};
