// SPDX-License-Identifier: GPL-3.0-or-later
#include "OneShotBody.h"

#include <algorithm>
#include <cstring>

OneShotBody::OneShotBody(QByteArray body)
    : m_body(std::move(body))
{
    open(QIODevice::ReadOnly);
}

qint64 OneShotBody::bytesAvailable() const
{
    // The base class adds the bytes QIODevice already holds in its own buffer, which m_offset has
    // passed.
    return m_body.size() - m_offset + QIODevice::bytesAvailable();
}

qint64 OneShotBody::readData(char *data, qint64 maxSize)
{
    // For a sequential device -1 means the end, while 0 would mean nothing yet; an empty body ends
    // at its first read.
    if (m_offset == m_body.size())
        return -1;
    const qint64 count = std::min(maxSize, m_body.size() - m_offset);
    std::memcpy(data, m_body.constData() + m_offset, size_t(count));
    m_offset += count;
    return count;
}
