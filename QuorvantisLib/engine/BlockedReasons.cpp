// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockedReasons.h"

#include <QStringList>

// Keeps one message per source and rebuilds the list and the joined text from the map on every
// change, so the two never disagree. The generation is recorded or reset for delivery only; a call
// for another source leaves it alone. With "A" from hotkey and "B" from delivery, the joined text
// is "B · A", whichever came first.
void BlockedReasons::set(const std::optional<QString> &message, BlockedReasonSource source,
                         std::optional<quint64> generation)
{
    const bool isDelivery = source == BlockedReasonSource::delivery;
    if (message && !message->isEmpty()) {
        m_messages[source] = *message;
        if (isDelivery)
            m_deliveryGeneration = generation;
    } else {
        m_messages.erase(source);
        if (isDelivery)
            m_deliveryGeneration.reset();
    }

    // The map is ordered by source, which is the order of publication.
    m_entries.clear();
    QStringList messages;
    for (const auto &[entrySource, entryMessage] : m_messages) {
        m_entries.append(BlockedReasonEntry{entrySource, entryMessage});
        messages.append(entryMessage);
    }
    m_joined = messages.isEmpty() ? std::nullopt : std::optional(messages.join(QStringLiteral(" \u00B7 ")));
}
