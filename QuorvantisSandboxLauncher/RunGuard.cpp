// SPDX-License-Identifier: GPL-3.0-or-later
// The run guard: a process the launcher leaves outside the run's process group, which kills that
// group once the spawner's end of the lifeline closes (SandboxLifeline.h).
#include "SandboxSteps.h"
#include "SystemCalls.h"

#include <QuorvantisPlatform/linux/SandboxLifeline.h>

#include <linux/errno.h>
#include <linux/fcntl.h>
#include <linux/prctl.h>
#include <linux/signal.h>

namespace sandbox_steps {
namespace {

// Waits for the lifeline's end of file, then kills the group `run`. Every signal is blocked: the
// filter keeps the program's signals from the guard, and no terminal's hang-up can reach it
// either. The standard streams and the status pipe are closed, so that the spawner reads the
// status pipe to its end once the launcher and the program are gone.
[[noreturn]] void guardRun(long run)
{
    const unsigned long everySignal = ~0UL;
    systemCall(__NR_rt_sigprocmask, SIG_BLOCK, &everySignal, nullptr, sizeof everySignal);
    systemCall(__NR_close_range, 0, sandbox_status::kDescriptor, 0);
    char byte = 0;
    for (;;) {
        const long read = systemCall(__NR_read, sandbox_lifeline::kDescriptor, &byte, 1);
        if (read != 1 && read != -EINTR)
            break;
    }
    systemCall(__NR_kill, -run, SIGKILL);
    exitProcess(0);
}

} // namespace

bool leaveRunGuard()
{
    // The launcher leads the run's session and process group, both numbered by its process id.
    const long run = systemCall(__NR_getpid);
    if (systemCall(__NR_fcntl, sandbox_lifeline::kDescriptor, F_GETFD) < 0)
        return false;
    // Undumpable from its first instant, so that the program's ptrace-mode access (its memory under
    // /proc) never reaches the guard; the launcher is dumpable again at once, as writing its user
    // namespace's id maps needs.
    if (systemCall(__NR_prctl, PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return false;
    const long guard = systemCall(__NR_clone, SIGCHLD, 0, 0, 0, 0);
    if (guard == 0)
        guardRun(run);
    // A group of its own, which the program's signals (to itself and its own group) do not reach;
    // in the run's session still, which keeps the run's process id taken for as long as the guard
    // lives, so that its kill can only reach what is left of the run.
    return guard > 0 && systemCall(__NR_prctl, PR_SET_DUMPABLE, 1, 0, 0, 0) == 0
        && systemCall(__NR_setpgid, guard, guard) == 0 && systemCall(__NR_close, sandbox_lifeline::kDescriptor) == 0;
}

} // namespace sandbox_steps
