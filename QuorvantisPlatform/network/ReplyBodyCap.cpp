// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplyBodyCap.h"

#include <algorithm>

QByteArray ReplyBodyCap::take(QIODevice &reply)
{
    if (isPassed())
        return {};
    if (!isCapped())
        return reply.readAll();
    // Up to the cap and one byte more: that byte alone tells that the body is too long.
    QByteArray arrived = reply.read(std::min(reply.bytesAvailable(), m_cap - m_received + 1));
    m_received += arrived.size();
    return arrived;
}

qint64 ReplyBodyCap::readBufferSize(qint64 largest) const
{
    return isCapped() ? std::clamp<qint64>(m_cap + 1, 1, largest) : largest;
}
