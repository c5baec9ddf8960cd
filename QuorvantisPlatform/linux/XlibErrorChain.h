// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

struct _XDisplay;

// Xlib reports protocol errors through one process-wide handler whose default ends the process.
// Our connections expect errors (a window may vanish between two requests) and read them from
// the requests' status instead, so errors on them are dropped; errors on other connections go on
// to the handler that was installed before.
namespace XlibErrorChain {
void adopt(_XDisplay *display);
void release(_XDisplay *display);
} // namespace XlibErrorChain
