// SPDX-License-Identifier: GPL-3.0-or-later
// What a run may take of the user's machine.
#include "SandboxSteps.h"
#include "SystemCalls.h"

#include <QuorvantisPlatform/linux/SandboxLimits.h>

#include <asm/signal.h>
#include <linux/resource.h>

namespace sandbox_steps {
namespace {

bool setLimit(int resource, unsigned long most)
{
    const rlimit64 limit{.rlim_cur = most, .rlim_max = most};
    return systemCall(__NR_prlimit64, 0, resource, &limit, nullptr) == 0;
}

// The kernel's struct sigaction for rt_sigaction.
struct SignalAction {
    unsigned long handler;
    unsigned long flags;
    unsigned long restorer;
    unsigned long mask;
};

} // namespace

bool capTheRun(bool ownUserNamespace)
{
    // An ignored signal stays ignored across the exec.
    const SignalAction ignore{.handler = 1 /* SIG_IGN */, .flags = 0, .restorer = 0, .mask = 0};
    return systemCall(__NR_rt_sigaction, SIGXFSZ, &ignore, nullptr, sizeof ignore.mask) == 0
        && setLimit(RLIMIT_FSIZE, sandbox_limits::kMostWrittenBytes)
        && setLimit(RLIMIT_SIGPENDING, sandbox_limits::kMostQueuedSignals)
        && (!ownUserNamespace || setLimit(RLIMIT_NPROC, sandbox_limits::kMostTasks));
}

} // namespace sandbox_steps
