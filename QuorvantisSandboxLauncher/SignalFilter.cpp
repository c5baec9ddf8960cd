// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignalFilter.h"

#include <asm/unistd.h>
#include <linux/fcntl.h>

namespace sandbox_steps {

// Builds a table of argument rules, one row per call or fcntl command, and hands each row to the
// filter, which refuses the call unless the argument holds a listed value.
void refuseSignalsToOthers(SeccompFilter &filter, int own)
{
    const auto process = std::uint32_t(own);
    // For own = 1234 this is 4294966062, the 32-bit pattern of -1234.
    const auto group = std::uint32_t(-own); // a negative pid names a process group
    const ArgumentRule rules[] = {
        {__NR_kill, {}, 0, allowing(0, process, group)},
        {__NR_tkill, {}, 0, allowing(process)},
        {__NR_tgkill, {}, 0, allowing(process)},
        {__NR_rt_sigqueueinfo, {}, 0, allowing(process)},
        {__NR_rt_tgsigqueueinfo, {}, 0, allowing(process)},
        {__NR_pidfd_send_signal, {}, 0, allowing()},
        {__NR_prlimit64, {}, 0, allowing(0, process)},
        {__NR_fcntl, std::pair(1, std::uint32_t(F_SETOWN)), 2, allowing(0, process, group)},
        {__NR_fcntl, std::pair(1, std::uint32_t(F_SETOWN_EX)), 0, allowing()},
    };
    for (const ArgumentRule &rule : rules)
        filter.refuseUnless(rule);
}

} // namespace sandbox_steps
