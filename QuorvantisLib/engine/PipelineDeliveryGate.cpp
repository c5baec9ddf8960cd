// SPDX-License-Identifier: GPL-3.0-or-later
#include "PipelineDeliveryGate.h"

// Lets a generation deliver if it is pending or newer than the highest claimed, and uses up its
// pending entry. After 5 has claimed, a pending 3 may still claim once and the mark stays at 5; a
// second claim of 3 or 5 fails unless it is entered again.
bool PipelineDeliveryGate::claim(quint64 generation)
{
    const bool wasPending = m_pendingGenerations.erase(generation) > 0;
    const bool newerThanClaimed = !m_highestClaimedGeneration || *m_highestClaimedGeneration < generation;
    if (!wasPending && !newerThanClaimed)
        return false;
    if (newerThanClaimed)
        m_highestClaimedGeneration = generation;
    return true;
}
