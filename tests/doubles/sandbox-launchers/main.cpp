// SPDX-License-Identifier: GPL-3.0-or-later
// Test-only builds of the sandbox launcher, never installed: each leaves out a step of the real
// one, or fails its set-up, so that tests can show what each wall stops on its own. The steps a
// build leaves out are set to 0 in its compile definitions (CMakeLists.txt); a wall a build keeps
// must stand, or nothing runs.
#include <GpuDevices.h>
#include <SandboxSteps.h>

#ifndef CLOSES_DESCRIPTORS
#define CLOSES_DESCRIPTORS 1
#endif
#ifndef ENTERS_NAMESPACES
#define ENTERS_NAMESPACES 1
#endif
#ifndef ENTERS_LANDLOCK
#define ENTERS_LANDLOCK 1
#endif
// The newest Landlock ABI the build uses, to show what an older kernel's Landlock leaves open.
#ifndef MOST_LANDLOCK_ABI
#define MOST_LANDLOCK_ABI 1000
#endif
#ifndef INSTALLS_FILTER
#define INSTALLS_FILTER 1
#endif
// Whether the build, like the real one, refuses to run with the filter as the only wall.
#ifndef REFUSES_THE_FILTER_ALONE
#define REFUSES_THE_FILTER_ALONE 1
#endif
#ifndef FAILS_SET_UP
#define FAILS_SET_UP 0
#endif

int main(int argc, char *argv[], char *envp[])
{
    using namespace sandbox_steps;
    RunGuardStack guardStack;
    if (!takeStatusPipe())
        return 127;
    const std::optional<CommandLine> commandLine = readCommandLine(argc, argv);
    if (FAILS_SET_UP || !commandLine || (CLOSES_DESCRIPTORS && !closeInheritedDescriptors()) || !forbidNewPrivileges())
        fail(sandbox_status::kSetupFailed);
    const GpuDevices gpuDevices(commandLine->gpu);
    sandbox_status::Walls walls;
    if (ENTERS_NAMESPACES && enterNamespaces() != Wall::up)
        fail(sandbox_status::kSetupFailed);
    const char *runFolder = commandLine->writableFolders().front();
    if (!capTheRun(ENTERS_NAMESPACES) || !makeOutputs(runFolder, commandLine->outputs()) || !leaveRunGuard(guardStack))
        fail(sandbox_status::kSetupFailed);
    if (ENTERS_NAMESPACES) {
        if ((!ENTERS_LANDLOCK && !makeMountsReadOnly(commandLine->writableFolders(), gpuDevices.paths()))
            || mountRunFolder(runFolder, commandLine->outputs()) != Wall::up)
            fail(sandbox_status::kSetupFailed);
        walls.namespaces = true;
    }
    if (ENTERS_LANDLOCK) {
        const int abi = landlockAbi() < MOST_LANDLOCK_ABI ? landlockAbi() : MOST_LANDLOCK_ABI;
        const LandlockDomain landlock = enterLandlockDomain(abi, commandLine->writableFolders(), gpuDevices.paths());
        if (landlock.wall != Wall::up)
            fail(sandbox_status::kSetupFailed);
        walls.landlockAbi = landlock.abi;
    }
    walls.filter = INSTALLS_FILTER;
    if (REFUSES_THE_FILTER_ALONE)
        refuseTheFilterAlone(walls);
    if (!dropCapabilities() || (INSTALLS_FILTER && !installSystemCallFilter(commandLine->gpu)))
        fail(sandbox_status::kSetupFailed);
    execProgram(walls, commandLine->program, envp);
}
