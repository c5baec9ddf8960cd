// SPDX-License-Identifier: GPL-3.0-or-later
// quorvantis-sandbox-launcher -- PROGRAM [ARGUMENT...]
//
// Runs PROGRAM (an absolute path) with no way to reach a network or the user's other processes,
// keeping the launcher's process id and environment. There is no unsandboxed fallback: when a wall
// that must stand cannot be put up, nothing runs. The outcome of the set-up goes to the status
// pipe on descriptor 3.
#include "SandboxSteps.h"

#include <cstring>

int main(int argc, char *argv[])
{
    using namespace sandbox_steps;
    if (!takeStatusPipe())
        return 127;
    if (!closeInheritedDescriptors() || argc < 3 || std::strcmp(argv[1], "--") != 0 || argv[2][0] != '/')
        fail(sandbox_status::kSetupFailed);
    if (!forbidNewPrivileges())
        fail(sandbox_status::kSetupFailed);
    const Wall namespaces = enterNetworkNamespaces();
    const LandlockDomain landlock = enterLandlockDomain();
    if (namespaces == Wall::failed || landlock.wall == Wall::failed || !installSystemCallFilter())
        fail(sandbox_status::kSetupFailed);
    const sandbox_status::Walls walls{.namespaces = namespaces == Wall::up,
                                      .landlockAbi = landlock.wall == Wall::up ? landlock.abi : 0,
                                      .filter = true};
    refuseTheFilterAlone(walls);
    execProgram(walls, argv + 2);
}
