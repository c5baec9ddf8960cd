// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/SerialQueue.h>

// The process's one queue for files written behind their callers (the diagnostic log), so that no
// caller, the main thread least of all, waits on a disk: a utility-priority thread, made on first
// use and never destroyed (a thread held by a disk that stopped answering must not hold the exit).
SerialQueue &backgroundWrites();

// Blocks until everything handed to backgroundWrites() before the call has run; at once when
// nothing ever was.
void waitForBackgroundWrites();
