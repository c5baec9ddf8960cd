// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CLIRunner.h"

#include <QString>

namespace QuorvantisCLI {
// The companion the self-check examined and the version it reported.
struct PackagedCompanionProbe {
    QString executablePath;
    QString version; // trimmed

    bool operator==(const PackagedCompanionProbe &) const = default;
};

// Checks that the application runs the companion packaged in its own helper folder and that the
// companion is the one built with it: its version equals the application's, and it registers a
// project and saves a text. Three runs with an environment of only HOME, PATH and the companion's
// local store in the home. Blocks its thread for the runs; throws Failure at the first failed check.
PackagedCompanionProbe probePackagedCompanion(const QString &home, const CLIRunner::RunServices &services = {});
}
