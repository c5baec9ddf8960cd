// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealtimePendingAudioBuffer.h"

#include <utility>

// Holds chunks up to a byte limit; handing them over resets the count too, which makes the whole
// limit available again.
bool RealtimePendingAudioBuffer::append(const QByteArray &chunk)
{
    if (maximumByteCount - byteCount < chunk.size())
        return false;
    chunks.append(chunk);
    byteCount += chunk.size();
    return true;
}

QList<QByteArray> RealtimePendingAudioBuffer::takeAll()
{
    byteCount = 0;
    return std::exchange(chunks, {});
}
