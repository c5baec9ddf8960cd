// SPDX-License-Identifier: GPL-3.0-or-later
// Test-only builds of the real launcher (QuorvantisSandboxLauncher/main.cpp, its main renamed to
// launcherMain) on a kernel that lets the user make a user namespace but refuses its set-up, as
// distributions do whose security module takes the new namespace's capabilities: a seccomp
// filter of the test's own, put up before the launcher's first step and kept by the program,
// refuses steps of the set-up with EPERM. The steps a build refuses are set to 1 in its compile
// definitions (CMakeLists.txt).
#include <SandboxSteps.h>
#include <SeccompFilter.h>
#include <SystemCalls.h>

#include <linux/fcntl.h>
#include <linux/prctl.h>
#include <linux/sched.h>

#ifndef REFUSES_ID_MAPS
#define REFUSES_ID_MAPS 0
#endif
// The one use of a capability the launcher makes where the id maps are refused: emptying its
// bounding set, which takes CAP_SETPCAP.
#ifndef REFUSES_CAPABILITIES
#define REFUSES_CAPABILITIES 0
#endif
#ifndef REFUSES_MOUNT_NAMESPACE
#define REFUSES_MOUNT_NAMESPACE 0
#endif
// Making the mounts read-only, where there is no Landlock.
#ifndef REFUSES_MOUNT_CHANGES
#define REFUSES_MOUNT_CHANGES 0
#endif
#ifndef REFUSES_MEMORY_FILE_SYSTEM
#define REFUSES_MEMORY_FILE_SYSTEM 0
#endif
// Landlock is refused as a kernel without it refuses it: the call is missing.
#ifndef REFUSES_LANDLOCK
#define REFUSES_LANDLOCK 0
#endif

#undef main
int launcherMain(int argc, char *argv[], char *envp[]);

int main(int argc, char *argv[], char *envp[])
{
    using namespace sandbox_steps;
    SeccompFilter refusals;
    // The launcher opens the id maps (and setgroups) for writing with these flags alone.
    if (REFUSES_ID_MAPS)
        refusals.refuseWhen({.call = __NR_openat, .checked = 2, .mask = ~0U, .values = allowing(O_WRONLY | O_CLOEXEC)});
    if (REFUSES_CAPABILITIES)
        refusals.refuseWhen({.call = __NR_prctl, .checked = 0, .mask = ~0U, .values = allowing(PR_CAPBSET_DROP)});
    if (REFUSES_MOUNT_NAMESPACE)
        refusals.refuseWhen({.call = __NR_unshare, .checked = 0, .mask = ~0U, .values = allowing(CLONE_NEWNS)});
    constexpr long kMountSetattr[] = {__NR_mount_setattr};
    if (REFUSES_MOUNT_CHANGES)
        refusals.refuse(kMountSetattr);
    constexpr long kFsopen[] = {__NR_fsopen};
    if (REFUSES_MEMORY_FILE_SYSTEM)
        refusals.refuse(kFsopen);
    constexpr long kLandlock[] = {__NR_landlock_create_ruleset};
    if (REFUSES_LANDLOCK)
        refusals.refuse(kLandlock, ENOSYS);
    if (!forbidNewPrivileges() || !refusals.install())
        fail(sandbox_status::kSetupFailed);
    return launcherMain(argc, argv, envp);
}
