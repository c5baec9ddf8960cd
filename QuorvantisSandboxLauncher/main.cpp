// SPDX-License-Identifier: GPL-3.0-or-later
// quorvantis-sandbox-launcher -- PROGRAM [ARGUMENT...]
//
// Runs PROGRAM (an absolute path) with no way to reach a network, keeping the launcher's process
// id and environment. There is no unsandboxed fallback: when a wall that must stand cannot be put
// up, nothing runs. The outcome of the set-up goes to the status pipe on descriptor 3.
#include "SandboxSteps.h"

#include <QuorvantisPlatform/linux/SandboxStatus.h>

#include <cstring>

int main(int argc, char *argv[])
{
    using namespace sandbox_steps;
    if (!takeStatusPipe())
        return 127;
    if (argc < 3 || std::strcmp(argv[1], "--") != 0 || argv[2][0] != '/')
        fail(sandbox_status::kSetupFailed);
    if (!forbidNewPrivileges())
        fail(sandbox_status::kSetupFailed);
    const Namespaces namespaces = enterNetworkNamespaces();
    if (namespaces == Namespaces::failed || !installSocketFilter())
        fail(sandbox_status::kSetupFailed);
    execProgram(namespaces == Namespaces::entered ? sandbox_status::kNamespacesAndFilter : sandbox_status::kFilterOnly,
                argv + 2);
}
