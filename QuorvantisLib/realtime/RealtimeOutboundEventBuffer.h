// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RealtimeOutboundPayload.h"

#include <deque>
#include <optional>

// The bounded queue of a realtime session's outbound payloads, oldest first, limited both in
// bytes and in payloads.
struct RealtimeOutboundEventBuffer {
    RealtimeOutboundEventBuffer(qint64 maximumByteCount, qsizetype maximumEventCount)
        : maximumByteCount(maximumByteCount)
        , maximumEventCount(maximumEventCount)
    {
    }

    const qint64 maximumByteCount;
    const qsizetype maximumEventCount;
    std::deque<RealtimeQueuedOutboundEvent> events;
    qint64 byteCount = 0;

    // Queues `payload` unless the queue holds its most payloads or lacks the bytes for it.
    bool append(RealtimeOutboundPayload payload, qint64 sequence);
    // Removes and returns the oldest payload; none when empty.
    std::optional<RealtimeQueuedOutboundEvent> takeFirst();
    void clear();
};
