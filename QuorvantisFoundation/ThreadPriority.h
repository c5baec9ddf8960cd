// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Lowers the calling thread to the scheduling priority of background utilities (nice 10), which
// Linux keeps per thread and hands on to the processes the thread starts. Only ever lowers: a
// thread already running nicer keeps its own value.
void lowerCurrentThreadToUtility();
