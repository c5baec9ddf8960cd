// SPDX-License-Identifier: GPL-3.0-or-later
// The capabilities the launcher gives up before the program runs.
#include "SandboxSteps.h"
#include "SystemCalls.h"

#include <linux/capability.h>
#include <linux/errno.h>
#include <linux/prctl.h>

namespace sandbox_steps {
namespace {

bool holdsAnyCapability(const __user_cap_header_struct &header)
{
    __user_cap_header_struct asked = header;
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    if (systemCall(__NR_capget, &asked, sets) != 0)
        return true;
    for (const __user_cap_data_struct &set : sets) {
        if (set.permitted != 0)
            return true;
    }
    return false;
}

// Empties the bounding set, which limits what a program run by root (or by the owner of the
// user namespace) gains at exec; that takes CAP_SETPCAP, which only a process holding
// capabilities has. Where the kernel refuses it though the capability is held (a security
// module that takes the capabilities of a user namespace it let the user make), the set is left:
// none of it is usable, and once the other sets are empty, PR_SET_NO_NEW_PRIVS keeps the exec
// from granting any of it.
bool emptyBoundingSet()
{
    for (unsigned capability = 0;; ++capability) {
        const long dropped = systemCall(__NR_prctl, PR_CAPBSET_DROP, capability, 0, 0, 0);
        if (dropped == -EINVAL)
            return capability > 0; // past the kernel's last capability
        if (dropped == -EPERM && capability == 0)
            return true;
        if (dropped != 0)
            return false;
    }
}

} // namespace

bool dropCapabilities()
{
    const __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
    // A process without capabilities cannot gain any at exec under PR_SET_NO_NEW_PRIVS, so its
    // bounding set, which it may not change, gives nothing.
    if (holdsAnyCapability(header) && !emptyBoundingSet())
        return false;
    __user_cap_header_struct setting = header;
    const __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return systemCall(__NR_prctl, PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0
        && systemCall(__NR_capset, &setting, none) == 0;
}

} // namespace sandbox_steps
