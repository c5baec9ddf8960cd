// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/capture/CaptureWav.h>

#include <QFile>

// Writes a capture WAV of `payloadBytes` (a whole number of seconds) at `path`, a second of
// varied samples at a time, so that even the longest capture never sits in memory whole.
inline bool writeLongCapture(const QString &path, qint64 payloadBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(wavHeader(quint64(payloadBytes), 24000, 1, 16)) < 0)
        return false;
    QByteArray second(48000, Qt::Uninitialized);
    for (qsizetype i = 0; i < second.size(); ++i)
        second[i] = char(i * 31);
    for (qint64 written = 0; written < payloadBytes; written += second.size()) {
        if (file.write(second) != second.size())
            return false;
    }
    return true;
}
