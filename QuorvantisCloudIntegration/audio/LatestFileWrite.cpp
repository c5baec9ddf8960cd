// SPDX-License-Identifier: GPL-3.0-or-later
#include "LatestFileWrite.h"

#include <QuorvantisFoundation/BackgroundWrites.h>
#include <QuorvantisFoundation/UserFacingError.h>

#include <utility>

// Numbers each write so that a superseded one can be told: if 1, 2 and 3 are all waiting, only 3
// runs.
void LatestFileWrite::hand(std::function<void()> write, FailureHandler onFailure)
{
    const quint64 number = ++*m_handed;
    // The closure shares the counter, so it does not need this object to be alive.
    backgroundWrites().dispatch([handed = m_handed, number, write = std::move(write), onFailure = std::move(onFailure)] {
        if (handed->load() != number)
            return;
        try {
            write();
        } catch (const UserFacingError &error) {
            // Checked again because a later write may have been handed over while this one ran.
            if (handed->load() == number && onFailure)
                onFailure(error.description());
        }
    });
}
