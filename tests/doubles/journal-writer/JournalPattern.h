// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// The audio the journal writer sends: each byte depends on its position in the capture, so a
// shifted, repeated or torn piece never matches.
inline QByteArray journalPattern(qint64 offset, qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype index = 0; index < size; ++index) {
        const quint64 position = quint64(offset + index);
        bytes[index] = char((position * 131 + (position >> 9) * 7 + (position >> 17)) & 0xFF);
    }
    return bytes;
}

// The engine's pace: 4800 bytes (100 ms of 24 kHz 16-bit mono) every 100 ms.
inline constexpr qsizetype kJournalWriterChunkBytes = 4800;
inline constexpr int kJournalWriterChunkMilliseconds = 100;
