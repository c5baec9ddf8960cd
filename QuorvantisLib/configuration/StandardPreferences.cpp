// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandardPreferences.h"

#include <QuorvantisFoundation/FilePaths.h>

// Opens the suite at a path built from userHomeDirectory(), leaving failures to the caller.
std::shared_ptr<PreferencesSuite> standardPreferences()
{
    return PreferencesSuite::open(QStringLiteral("standard"),
                                  userHomeDirectory() + QStringLiteral("/.tavro/quorvantis"));
}
