// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's system-call filter: the calls refused outright, built with libseccomp, and the
// signal filter of SignalFilter.h besides.
#include "SandboxSteps.h"
#include "SignalFilter.h"

#include <seccomp.h>

#include <cerrno>
#include <unistd.h>

namespace sandbox_steps {
namespace {

// Calls newer than this system's kernel headers, by number: the same on every architecture.
constexpr int kFchmodat2 = 452;
constexpr int kSetxattrat = 463;
constexpr int kRemovexattrat = 466;

// A network namespace still reaches file-system Unix sockets (the X11 and D-Bus ones), and
// io_uring can make sockets without socket(2): these calls are refused in every case. So are the
// calls that reach into another process, which could take its sockets or run code in it.
const int kNetworkAndOtherProcesses[] = {SCMP_SYS(socket),          SCMP_SYS(socketpair),        SCMP_SYS(io_uring_setup),
                                         SCMP_SYS(io_uring_enter),  SCMP_SYS(io_uring_register), SCMP_SYS(ptrace),
                                         SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(pidfd_getfd)};

// What would undo the read-only mounts, or reveal the /proc beneath the private one.
const int kMounts[] = {SCMP_SYS(mount),     SCMP_SYS(umount2),     SCMP_SYS(pivot_root), SCMP_SYS(mount_setattr),
                       SCMP_SYS(move_mount), SCMP_SYS(open_tree),  SCMP_SYS(fsopen),     SCMP_SYS(fsconfig),
                       SCMP_SYS(fsmount),   SCMP_SYS(fspick)};

// Changes to files that Landlock does not see: modes, owners, extended attributes and times, and
// (below ABI 3) truncating by path; a program truncates what it opened for writing instead.
const int kFileChanges[] = {SCMP_SYS(chmod),     SCMP_SYS(fchmod),       SCMP_SYS(fchmodat),     kFchmodat2,
                            SCMP_SYS(chown),     SCMP_SYS(fchown),       SCMP_SYS(lchown),       SCMP_SYS(fchownat),
                            SCMP_SYS(setxattr),  SCMP_SYS(lsetxattr),    SCMP_SYS(fsetxattr),    kSetxattrat,
                            SCMP_SYS(removexattr), SCMP_SYS(lremovexattr), SCMP_SYS(fremovexattr), kRemovexattrat,
                            SCMP_SYS(utime),     SCMP_SYS(utimes),       SCMP_SYS(futimesat),    SCMP_SYS(utimensat),
                            SCMP_SYS(truncate)};

// System V IPC objects are named by numbers anyone can guess, and POSIX message queues live
// outside every mount: both would let the program write into other processes' queues and memory.
const int kSharedMemoryAndQueues[] = {SCMP_SYS(shmget), SCMP_SYS(shmat),  SCMP_SYS(shmctl),     SCMP_SYS(msgget),
                                      SCMP_SYS(msgsnd), SCMP_SYS(msgrcv), SCMP_SYS(msgctl),     SCMP_SYS(semget),
                                      SCMP_SYS(semop),  SCMP_SYS(semctl), SCMP_SYS(semtimedop), SCMP_SYS(mq_open),
                                      SCMP_SYS(mq_unlink)};

template<std::size_t N>
bool refuse(scmp_filter_ctx filter, const int (&calls)[N])
{
    for (const int call : calls) {
        if (seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0) != 0)
            return false;
    }
    return true;
}

} // namespace

bool installSystemCallFilter()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr)
        return false;
    const bool ready = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0
        && refuse(filter, kNetworkAndOtherProcesses) && refuse(filter, kMounts) && refuse(filter, kFileChanges)
        && refuse(filter, kSharedMemoryAndQueues) && seccomp_load(filter) == 0;
    seccomp_release(filter);
    // The program keeps the launcher's process id: what it may signal is known now.
    return ready && installSignalFilter(getpid());
}

} // namespace sandbox_steps
