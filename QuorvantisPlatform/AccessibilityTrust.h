// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether this process may type into and read from other applications: on Linux, an X11 display
// with the XTEST extension. Asks the display on every call, never a cached answer.
bool isAccessibilityTrusted();

// Asks the desktop to turn its accessibility support on (so that applications expose their text)
// and returns the trust as isAccessibilityTrusted() sees it afterwards. Shows nothing: the caller
// tells the user what to enable.
bool requestAccessibilityTrust();
