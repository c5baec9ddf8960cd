// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteApplicationObservation.h"

// Copies six fields of a running application into a plain value that compares field by field. The
// initialiser goes by position, so its order must follow the member declarations.
PasteApplicationObservation PasteApplicationObservation::fromRunningApplication(const RunningApplication &application)
{
    return PasteApplicationObservation{application.pid,      application.bundleIdentifier, application.launchDate,
                                       application.name,     application.isRegular,        application.isTerminated};
}
