// SPDX-License-Identifier: GPL-3.0-or-later
#include "SchedulingFilter.h"

#include <asm/unistd.h>
#include <linux/ioprio.h>
#include <linux/resource.h>

namespace sandbox_steps {

void refuseSchedulingOfOthers(SeccompFilter &filter)
{
    // The first rule that matches a call decides: a setpriority or ioprio_set of one process
    // passes only for process 0, and every other form meets the second rule, which refuses it.
    const ArgumentRule rules[] = {
        {__NR_setpriority, std::pair(0, std::uint32_t(PRIO_PROCESS)), 1, allowing(0)},
        {__NR_setpriority, {}, 0, allowing()},
        {__NR_ioprio_set, std::pair(0, std::uint32_t(IOPRIO_WHO_PROCESS)), 1, allowing(0)},
        {__NR_ioprio_set, {}, 0, allowing()},
        {__NR_sched_setaffinity, {}, 0, allowing(0)},
        {__NR_sched_setscheduler, {}, 0, allowing(0)},
        {__NR_sched_setparam, {}, 0, allowing(0)},
        {__NR_sched_setattr, {}, 0, allowing(0)},
        {__NR_migrate_pages, {}, 0, allowing(0)},
        {__NR_move_pages, {}, 0, allowing(0)},
    };
    for (const ArgumentRule &rule : rules)
        filter.refuseUnless(rule);
}

} // namespace sandbox_steps
