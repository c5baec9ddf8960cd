// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealtimeOutboundEventBuffer.h"

#include <utility>

// Queues payloads first in, first out, within a limit on their number and one on their bytes. The
// byte count is the sum of the queued sizes, so every change to the queue has to adjust it too.
bool RealtimeOutboundEventBuffer::append(RealtimeOutboundPayload payload, qint64 sequence)
{
    if (qsizetype(events.size()) >= maximumEventCount || maximumByteCount - byteCount < payload.byteCount())
        return false;
    byteCount += payload.byteCount();
    events.push_back({sequence, std::move(payload)});
    return true;
}

std::optional<RealtimeQueuedOutboundEvent> RealtimeOutboundEventBuffer::takeFirst()
{
    if (events.empty())
        return std::nullopt;
    RealtimeQueuedOutboundEvent first = std::move(events.front());
    events.pop_front();
    // The size comes from the moved-out payload, since the queued one is already gone.
    byteCount -= first.payload.byteCount();
    return first;
}

void RealtimeOutboundEventBuffer::clear()
{
    events.clear();
    byteCount = 0;
}
