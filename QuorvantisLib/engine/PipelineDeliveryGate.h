// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <optional>
#include <set>

// Decides whether a finished pipeline may still deliver its text: only a stopped generation that
// is still pending, or one newer than every generation that already delivered.
class PipelineDeliveryGate {
public:
    void enter(quint64 generation) { m_pendingGenerations.insert(generation); }
    void release(quint64 generation) { m_pendingGenerations.erase(generation); }
    bool claim(quint64 generation);

    const std::set<quint64> &pendingGenerations() const { return m_pendingGenerations; }
    const std::optional<quint64> &highestClaimedGeneration() const { return m_highestClaimedGeneration; }

private:
    std::set<quint64> m_pendingGenerations;
    std::optional<quint64> m_highestClaimedGeneration;
};
