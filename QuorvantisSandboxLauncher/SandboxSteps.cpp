// SPDX-License-Identifier: GPL-3.0-or-later
#include "SandboxSteps.h"

#include <linux/landlock.h>
#include <seccomp.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char **environ;

// What Debian 12's kernel headers lack of Landlock's interface, with the ABI version that brought
// each.
#ifndef LANDLOCK_ACCESS_NET_BIND_TCP
#define LANDLOCK_ACCESS_NET_BIND_TCP (1ULL << 0) // ABI 4
#define LANDLOCK_ACCESS_NET_CONNECT_TCP (1ULL << 1) // ABI 4
#endif
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0) // ABI 6
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1) // ABI 6
#endif

namespace sandbox_steps {
namespace {

// The kernel's struct landlock_ruleset_attr as of ABI 6; Debian 12's has the first field only. A
// kernel of an older ABI takes the longer struct as long as the fields it does not know are 0.
struct LandlockRulesetAttributes {
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0; // ABI 4
    std::uint64_t scoped = 0;           // ABI 6
};

void writeStatus(char status)
{
    while (write(sandbox_status::kDescriptor, &status, 1) < 0 && errno == EINTR) {
    }
}

bool writeProcFile(const char *path, const char *text)
{
    const int descriptor = open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const size_t length = std::strlen(text);
    const ssize_t written = write(descriptor, text, length);
    close(descriptor);
    return written == static_cast<ssize_t>(length);
}

// libc has no wrappers for Landlock's calls.
int landlockAbiVersion()
{
    const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version > 0 ? int(version) : 0;
}

bool restrictSelf(const LandlockRulesetAttributes &attributes)
{
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0)
        return false;
    const bool restricted = syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(ruleset);
    return restricted;
}

} // namespace

bool takeStatusPipe()
{
    return fcntl(sandbox_status::kDescriptor, F_SETFD, FD_CLOEXEC) == 0;
}

bool closeInheritedDescriptors()
{
    return close_range(sandbox_status::kDescriptor + 1, ~0U, 0) == 0;
}

bool forbidNewPrivileges()
{
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

Wall enterNetworkNamespaces()
{
    // The ids are read before the unshare: inside, unmapped ids read as the overflow id.
    const uid_t user = getuid();
    const gid_t group = getgid();
    // Some distributions refuse unprivileged user namespaces; the filter then keeps the program
    // off the network, and a Landlock domain away from the user's other processes.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return Wall::refused;
    char userMap[64];
    char groupMap[64];
    std::snprintf(userMap, sizeof userMap, "%u %u 1\n", user, user);
    std::snprintf(groupMap, sizeof groupMap, "%u %u 1\n", group, group);
    // An unprivileged process may map its group only after giving up setgroups(2).
    if (!writeProcFile("/proc/self/setgroups", "deny") || !writeProcFile("/proc/self/uid_map", userMap)
        || !writeProcFile("/proc/self/gid_map", groupMap))
        return Wall::failed;
    return Wall::up;
}

LandlockDomain enterLandlockDomain()
{
    const int abi = landlockAbiVersion();
    if (abi == 0)
        return {};
    // No rule grants anything back: what is handled is refused everywhere.
    LandlockRulesetAttributes attributes{.handledAccessFs = LANDLOCK_ACCESS_FS_MAKE_SOCK};
    if (abi >= 4)
        attributes.handledAccessNet = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
    if (abi >= 6)
        attributes.scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
    return {.wall = restrictSelf(attributes) ? Wall::up : Wall::failed, .abi = abi};
}

bool installSystemCallFilter()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr)
        return false;
    // A network namespace still reaches file-system Unix sockets (the X11 and D-Bus ones), and
    // io_uring can make sockets without socket(2): these calls are refused in every case. So are
    // the calls that reach into another process, which could take its sockets or run code in it.
    const int refused[] = {SCMP_SYS(socket),          SCMP_SYS(socketpair),       SCMP_SYS(io_uring_setup),
                           SCMP_SYS(io_uring_enter),  SCMP_SYS(io_uring_register), SCMP_SYS(ptrace),
                           SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(pidfd_getfd)};
    bool ready = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0;
    for (const int call : refused)
        ready = ready && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0) == 0;
    ready = ready && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ready;
}

void refuseTheFilterAlone(const sandbox_status::Walls &walls)
{
    if (!walls.namespaces && walls.landlockAbi == 0)
        fail(sandbox_status::kFilterAlone);
}

void fail(char status)
{
    writeStatus(status);
    _exit(127);
}

void execProgram(const sandbox_status::Walls &walls, char *const argv[])
{
    writeStatus(sandbox_status::wallsByte(walls));
    execve(argv[0], argv, environ);
    fail(sandbox_status::kExecFailed);
}

} // namespace sandbox_steps
