// SPDX-License-Identifier: GPL-3.0-or-later
#include "SandboxKernel.h"

#include <linux/landlock.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sandbox_kernel {

// Asks the kernel directly what it allows: a forked child tries to enter new user and network
// namespaces and reports through its exit status, leaving this process in its own, and a system
// call gives the Landlock version.
bool userNamespacesAllowed()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int landlockAbi()
{
    // With this flag, a null attribute and size 0, the call returns the version and creates no
    // ruleset; an error gives -1, reported as 0.
    const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version > 0 ? int(version) : 0;
}

} // namespace sandbox_kernel
