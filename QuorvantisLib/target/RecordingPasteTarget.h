// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PasteApplicationObservation.h"

#include <QuorvantisPlatform/ProcessLaunchDate.h>

#include <QString>

#include <optional>

// One external application process that a transcript goes to. Pid, bundle identifier and launch
// date pin the process instance: a restarted application no longer matches.
struct RecordingPasteTarget {
    qint32 processIdentifier = 0;
    QString bundleIdentifier;
    ProcessLaunchDate launchDate;
    QString applicationName;

    // A target only for a live, regular process other than `currentPID` whose bundle identifier
    // and launch date are known.
    static std::optional<RecordingPasteTarget> fromObservation(const PasteApplicationObservation &observation,
                                                               qint32 currentPID);
    // The observation is this very process instance, still regular and running; names are not
    // compared.
    bool matches(const PasteApplicationObservation &observation) const;

    bool operator==(const RecordingPasteTarget &) const = default;
};
