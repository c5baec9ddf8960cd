// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QIODevice>

#include <limits>

// Counts a reply's body against the request's cap as it is taken in. Of an oversized body no
// more than the cap and one byte, the byte that shows the body is too long, is ever read from the
// reply; the rest is left unread for the stopped transfer to drop.
class ReplyBodyCap {
public:
    static constexpr qint64 kUncapped = std::numeric_limits<qint64>::max();

    explicit ReplyBodyCap(qint64 cap) : m_cap(cap) {}

    bool isCapped() const { return m_cap != kUncapped; }
    // Whether more than the cap has arrived; nothing more is taken in then.
    bool isPassed() const { return m_received > m_cap; }

    // What `reply` has for the body now, up to one byte past the cap; empty once the cap was
    // passed or when nothing is there.
    QByteArray take(QIODevice &reply);

    // The read buffer a capped reply is given: never more than the cap and the one byte past it,
    // and never more than `largest`.
    qint64 readBufferSize(qint64 largest) const;

private:
    qint64 m_cap;
    qint64 m_received = 0;
};
