// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockedReason.h"

#include <QList>

#include <map>
#include <optional>

// The engine's reasons that recording or delivery is held back, kept apart by source and
// published in source order. A `delivery` reason belongs to the capture generation that produced
// it, so a later capture can expire it.
class BlockedReasons {
public:
    // Sets (a non-empty message) or clears (none or empty) the reason of `source`.
    void set(const std::optional<QString> &message, BlockedReasonSource source,
             std::optional<quint64> generation);

    bool contains(BlockedReasonSource source) const { return m_messages.contains(source); }
    const QList<BlockedReasonEntry> &entries() const { return m_entries; }
    // The messages in source order joined with " · ", or none.
    const std::optional<QString> &joined() const { return m_joined; }
    const std::optional<quint64> &deliveryGeneration() const { return m_deliveryGeneration; }

private:
    std::map<BlockedReasonSource, QString> m_messages;
    std::optional<quint64> m_deliveryGeneration;
    QList<BlockedReasonEntry> m_entries;
    std::optional<QString> m_joined;
};
