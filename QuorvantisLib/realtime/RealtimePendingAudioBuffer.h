// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

// Captured audio held back while a realtime session is being configured, up to a byte limit.
struct RealtimePendingAudioBuffer {
    explicit RealtimePendingAudioBuffer(qint64 maximumByteCount) : maximumByteCount(maximumByteCount) {}

    const qint64 maximumByteCount;
    QList<QByteArray> chunks;   // in arrival order
    qint64 byteCount = 0;

    // Keeps `chunk` when it fits in what is left; a refused chunk changes nothing.
    bool append(const QByteArray &chunk);
    // Every chunk held, in order; the buffer is empty afterwards.
    QList<QByteArray> takeAll();
};
