// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingPasteTarget.h"

// Builds a paste target from an observation and later tells whether another observation shows the
// same process instance. Building refuses an incomplete identity, which lets matching compare
// plain values.
std::optional<RecordingPasteTarget> RecordingPasteTarget::fromObservation(const PasteApplicationObservation &observation,
                                                                          qint32 currentPID)
{
    if (observation.pid <= 0 || observation.pid == currentPID || !observation.isRegular || observation.isTerminated)
        return std::nullopt;
    if (!observation.bundleIdentifier || observation.bundleIdentifier->isEmpty() || !observation.launchDate)
        return std::nullopt;
    // The checks above make both dereferences valid. Only the name may be missing, and it gets a
    // substitute because matches() ignores it.
    return RecordingPasteTarget{observation.pid, *observation.bundleIdentifier, *observation.launchDate,
                                observation.name.value_or(QStringLiteral("Application"))};
}

bool RecordingPasteTarget::matches(const PasteApplicationObservation &observation) const
{
    // An empty optional never equals a plain value, so an observation with an unknown bundle
    // identifier or launch date does not match.
    return observation.pid == processIdentifier && observation.bundleIdentifier == bundleIdentifier
        && observation.launchDate == launchDate && observation.isRegular && !observation.isTerminated;
}
