// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/PreferencesSuite.h>

#include <memory>

// The user's own preferences of the recording library, shared by every standalone engine and the
// library's own configuration: the suite "standard" in ".tavro/quorvantis" of the home folder the
// password database names. Throws FileError when that folder cannot be made private.
std::shared_ptr<PreferencesSuite> standardPreferences();
