// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SeccompFilter.h"

namespace sandbox_steps {

// The filter's rules that keep the program from changing how any other process runs, which could
// starve the application's capture: nice values (setpriority), CPU affinity, scheduling policy and
// parameters (sched_setaffinity, sched_setscheduler, sched_setparam, sched_setattr), I/O priority
// (ioprio_set) and memory placement (migrate_pages, move_pages) fail with EPERM unless aimed at
// the calling thread itself (process id 0). Forms that name a process group or a user fail always.
// A process id by number is never allowed: a process left over from the run could otherwise reach
// whichever process takes that number later.
void refuseSchedulingOfOthers(SeccompFilter &filter);

} // namespace sandbox_steps
