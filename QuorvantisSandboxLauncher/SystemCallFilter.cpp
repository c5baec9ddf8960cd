// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's system-call filter: the calls refused outright, and the signal rules of
// SignalFilter.h.
#include "SandboxSteps.h"
#include "SeccompFilter.h"
#include "SignalFilter.h"
#include "SystemCalls.h"

#include <span>

namespace sandbox_steps {
namespace {

// Calls newer than this system's kernel headers, by number.
constexpr long kFchmodat2 = 452;
constexpr long kSetxattrat = 463;
constexpr long kRemovexattrat = 466;

// A network namespace still reaches file-system Unix sockets (the X11 and D-Bus ones), and
// io_uring can make sockets without socket(2): these calls are refused in every case. So are the
// calls that reach into another process, which could take its sockets or run code in it.
constexpr long kNetworkAndOtherProcesses[] = {
    __NR_socket, __NR_socketpair, __NR_io_uring_setup, __NR_io_uring_enter, __NR_io_uring_register,
    __NR_ptrace, __NR_process_vm_readv, __NR_process_vm_writev, __NR_pidfd_getfd};

// What would undo the read-only mounts.
constexpr long kMounts[] = {__NR_mount, __NR_umount2, __NR_pivot_root, __NR_mount_setattr, __NR_move_mount,
                            __NR_open_tree, __NR_fsopen, __NR_fsconfig, __NR_fsmount, __NR_fspick};

// Changes to files that Landlock does not see: modes, owners, extended attributes and times, and
// (below ABI 3) truncating by path; a program truncates what it opened for writing instead.
constexpr long kFileChanges[] = {
    __NR_chmod, __NR_chown, __NR_lchown, __NR_utime, __NR_utimes, __NR_futimesat, __NR_fchmod, __NR_fchmodat,
    kFchmodat2, __NR_fchown, __NR_fchownat, __NR_setxattr, __NR_lsetxattr, __NR_fsetxattr, kSetxattrat,
    __NR_removexattr, __NR_lremovexattr, __NR_fremovexattr, kRemovexattrat, __NR_utimensat, __NR_truncate};

// System V IPC objects are named by numbers anyone can guess, and POSIX message queues live
// outside every mount: both would let the program write into other processes' queues and memory.
constexpr long kSharedMemoryAndQueues[] = {
    __NR_shmget, __NR_shmat, __NR_shmctl, __NR_msgget, __NR_msgsnd, __NR_msgrcv, __NR_msgctl, __NR_semget,
    __NR_semop, __NR_semctl, __NR_semtimedop, __NR_mq_open, __NR_mq_unlink};

} // namespace

bool installSystemCallFilter()
{
    SeccompFilter filter;
    for (const std::span<const long> calls : {std::span<const long>(kNetworkAndOtherProcesses),
                                              std::span<const long>(kMounts), std::span<const long>(kFileChanges),
                                              std::span<const long>(kSharedMemoryAndQueues)}) {
        for (const long call : calls)
            filter.refuse(call);
    }
    // The program keeps the launcher's process id: what it may signal is known now.
    refuseSignalsToOthers(filter, int(systemCall(__NR_getpid)));
    return filter.install();
}

} // namespace sandbox_steps
