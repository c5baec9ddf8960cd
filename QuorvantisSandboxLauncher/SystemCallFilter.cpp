// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's system-call filter: the calls refused outright, and the signal rules of
// SignalFilter.h.
#include "SandboxSteps.h"
#include "SeccompFilter.h"
#include "SignalFilter.h"

#include <span>
#include <sys/syscall.h>
#include <unistd.h>

namespace sandbox_steps {
namespace {

// Calls newer than this system's kernel headers, by number: the same on every architecture.
constexpr long kFchmodat2 = 452;
constexpr long kSetxattrat = 463;
constexpr long kRemovexattrat = 466;

// A network namespace still reaches file-system Unix sockets (the X11 and D-Bus ones), and
// io_uring can make sockets without socket(2): these calls are refused in every case. So are the
// calls that reach into another process, which could take its sockets or run code in it.
const long kNetworkAndOtherProcesses[] = {SYS_socket,         SYS_socketpair,        SYS_io_uring_setup,
                                          SYS_io_uring_enter, SYS_io_uring_register, SYS_ptrace,
                                          SYS_process_vm_readv, SYS_process_vm_writev, SYS_pidfd_getfd};

// What would undo the read-only mounts.
const long kMounts[] = {SYS_mount,      SYS_umount2,   SYS_pivot_root, SYS_mount_setattr, SYS_move_mount,
                        SYS_open_tree,  SYS_fsopen,    SYS_fsconfig,   SYS_fsmount,       SYS_fspick};

// Changes to files that Landlock does not see: modes, owners, extended attributes and times, and
// (below ABI 3) truncating by path; a program truncates what it opened for writing instead.
const long kFileChanges[] = {
#ifdef SYS_chmod // the calls by path alone, which newer architectures leave out
    SYS_chmod,      SYS_chown,        SYS_lchown,       SYS_utime,       SYS_utimes,   SYS_futimesat,
#endif
    SYS_fchmod,     SYS_fchmodat,     kFchmodat2,       SYS_fchown,      SYS_fchownat, SYS_setxattr,
    SYS_lsetxattr,  SYS_fsetxattr,    kSetxattrat,      SYS_removexattr, SYS_lremovexattr,
    SYS_fremovexattr, kRemovexattrat, SYS_utimensat,    SYS_truncate};

// System V IPC objects are named by numbers anyone can guess, and POSIX message queues live
// outside every mount: both would let the program write into other processes' queues and memory.
const long kSharedMemoryAndQueues[] = {SYS_shmget, SYS_shmat,  SYS_shmctl, SYS_msgget,     SYS_msgsnd,
                                       SYS_msgrcv, SYS_msgctl, SYS_semget, SYS_semop,      SYS_semctl,
                                       SYS_semtimedop, SYS_mq_open, SYS_mq_unlink};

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
    refuseSignalsToOthers(filter, getpid());
    return filter.install();
}

} // namespace sandbox_steps
