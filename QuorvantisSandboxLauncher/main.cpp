// SPDX-License-Identifier: GPL-3.0-or-later
// quorvantis-sandbox-launcher [--gpu] [--writable FOLDER]... [--output NAME]... -- PROGRAM [ARGUMENT...]
//
// Runs PROGRAM (an absolute path) with no way to reach a network or the user's other processes,
// and no way to change anything outside the writable folders, with the launcher's environment,
// and no more of the user's processes and disk than SandboxLimits.h allows.
// There is no unsandboxed fallback: when a wall that must stand cannot be put up, nothing runs.
// The outcome of the set-up goes to the status pipe on descriptor 3; the lifeline on descriptor 4
// ends the run with its spawner.
#include "GpuDevices.h"
#include "SandboxSteps.h"

int main(int argc, char *argv[], char *envp[])
{
    using namespace sandbox_steps;
    RunGuardStack guardStack;
    if (!takeStatusPipe())
        return 127;
    const std::optional<CommandLine> commandLine = readCommandLine(argc, argv);
    if (!closeInheritedDescriptors() || !commandLine || !forbidNewPrivileges())
        fail(sandbox_status::kSetupFailed);
    // Each wall is put up by the launcher itself, which then becomes the program: no process
    // besides the program's and the run guard.
    const int abi = landlockAbi();
    const GpuDevices gpuDevices(commandLine->gpu);
    sandbox_status::Walls walls;
    // Namespaces made but refused their set-up are gone on from as if the kernel had refused them:
    // Landlock walls the run in, and the filter keeps it off the network. The user namespace still
    // counts the run's processes apart from the user's others.
    const Wall namespaces = enterNamespaces();
    walls.namespaces = namespaces == Wall::up;
    const char *runFolder = commandLine->writableFolders().front();
    // The run guard shares the mount namespace, so that the namespace ends with the guard, once
    // the spawner has reaped the program, and its end costs the program's end nothing.
    if (!capTheRun(namespaces != Wall::refused) || !makeOutputs(runFolder, commandLine->outputs())
        || !leaveRunGuard(guardStack))
        fail(sandbox_status::kSetupFailed);
    // Without Landlock, read-only mounts are what keeps the program's changes in its folders; and
    // the run folder in memory is what keeps its writes off the user's disk. Either refused, the
    // namespaces are no wall.
    if (walls.namespaces && abi == 0 && !makeMountsReadOnly(commandLine->writableFolders(), gpuDevices.paths()))
        walls.namespaces = false;
    if (walls.namespaces) {
        const Wall runFolderInMemory = mountRunFolder(runFolder, commandLine->outputs());
        if (runFolderInMemory == Wall::failed)
            fail(sandbox_status::kSetupFailed);
        walls.namespaces = runFolderInMemory == Wall::up;
    }
    const LandlockDomain landlock = enterLandlockDomain(abi, commandLine->writableFolders(), gpuDevices.paths());
    if (landlock.wall == Wall::failed)
        fail(sandbox_status::kSetupFailed);
    walls.landlockAbi = landlock.abi;
    walls.filter = true;
    refuseTheFilterAlone(walls);
    if (!dropCapabilities() || !installSystemCallFilter(commandLine->gpu))
        fail(sandbox_status::kSetupFailed);
    execProgram(walls, commandLine->program, envp);
}
