// SPDX-License-Identifier: GPL-3.0-or-later
#include "SandboxSteps.h"

#include <QuorvantisPlatform/linux/SandboxStatus.h>

#include <seccomp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

extern char **environ;

namespace sandbox_steps {
namespace {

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

} // namespace

bool takeStatusPipe()
{
    return fcntl(sandbox_status::kDescriptor, F_SETFD, FD_CLOEXEC) == 0;
}

bool forbidNewPrivileges()
{
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

Namespaces enterNetworkNamespaces()
{
    // The ids are read before the unshare: inside, unmapped ids read as the overflow id.
    const uid_t user = getuid();
    const gid_t group = getgid();
    // Some distributions refuse unprivileged user namespaces; the filter alone then keeps the
    // program off the network.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return Namespaces::refused;
    char userMap[64];
    char groupMap[64];
    std::snprintf(userMap, sizeof userMap, "%u %u 1\n", user, user);
    std::snprintf(groupMap, sizeof groupMap, "%u %u 1\n", group, group);
    // An unprivileged process may map its group only after giving up setgroups(2).
    if (!writeProcFile("/proc/self/setgroups", "deny") || !writeProcFile("/proc/self/uid_map", userMap)
        || !writeProcFile("/proc/self/gid_map", groupMap))
        return Namespaces::failed;
    return Namespaces::entered;
}

bool installSocketFilter()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr)
        return false;
    // A network namespace still reaches file-system Unix sockets (the X11 and D-Bus ones), and
    // io_uring can make sockets without socket(2): these calls are refused in every case.
    const int refused[] = {SCMP_SYS(socket),        SCMP_SYS(socketpair),    SCMP_SYS(io_uring_setup),
                           SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)};
    bool ready = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0;
    for (const int call : refused)
        ready = ready && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0) == 0;
    ready = ready && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ready;
}

void fail(char status)
{
    writeStatus(status);
    _exit(127);
}

void execProgram(char layers, char *const argv[])
{
    writeStatus(layers);
    execve(argv[0], argv, environ);
    fail(sandbox_status::kExecFailed);
}

} // namespace sandbox_steps
