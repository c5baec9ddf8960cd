// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignalFilter.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/syscall.h>

namespace sandbox_steps {

void refuseSignalsToOthers(SeccompFilter &filter, pid_t own)
{
    const auto process = std::uint32_t(own);
    const auto group = std::uint32_t(-own); // a negative pid names a process group
    const ArgumentRule rules[] = {
        {SYS_kill, {}, 0, {0, process, group}},
        {SYS_tkill, {}, 0, {process}},
        {SYS_tgkill, {}, 0, {process}},
        {SYS_rt_sigqueueinfo, {}, 0, {process}},
        {SYS_rt_tgsigqueueinfo, {}, 0, {process}},
        {SYS_pidfd_send_signal, {}, 0, {}},
        {SYS_prlimit64, {}, 0, {0, process}},
        {SYS_fcntl, std::pair(1, std::uint32_t(F_SETOWN)), 2, {0, process, group}},
        {SYS_fcntl, std::pair(1, std::uint32_t(F_SETOWN_EX)), 0, {}},
        {SYS_ioctl, std::pair(1, std::uint32_t(FIOSETOWN)), 0, {}},
        {SYS_ioctl, std::pair(1, std::uint32_t(SIOCSPGRP)), 0, {}},
    };
    for (const ArgumentRule &rule : rules)
        filter.refuseUnless(rule);
}

} // namespace sandbox_steps
