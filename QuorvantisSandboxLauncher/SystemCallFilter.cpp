// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's system-call filter: the calls refused outright, the locks, truncating opens,
// process and namespace creation and block reservations refused, and the rules of IoctlFilter.h,
// SignalFilter.h and SchedulingFilter.h.
#include "SystemCallFilter.h"
#include "IoctlFilter.h"
#include "SandboxSteps.h"
#include "SchedulingFilter.h"
#include "SignalFilter.h"
#include "SystemCalls.h"

#include <linux/errno.h>
#include <linux/fcntl.h>
#include <linux/sched.h>

#include <span>

namespace sandbox_steps {
namespace {

// Calls newer than this system's kernel headers, by number.
constexpr long kFchmodat2 = 452;
constexpr long kSetxattrat = 463;
constexpr long kRemovexattrat = 466;
constexpr long kOpenTreeAttr = 467;
constexpr long kFileSetattr = 469;

// A network namespace still reaches file-system Unix sockets (the X11 and D-Bus ones), and
// io_uring can make sockets without socket(2): these calls are refused in every case. So are the
// calls that reach into another process, which could take its sockets or run code in it.
constexpr long kNetworkAndOtherProcesses[] = {
    __NR_socket, __NR_socketpair, __NR_io_uring_setup, __NR_io_uring_enter, __NR_io_uring_register,
    __NR_ptrace, __NR_process_vm_readv, __NR_process_vm_writev, __NR_pidfd_getfd};

// What would undo the read-only mounts.
constexpr long kMounts[] = {__NR_mount, __NR_umount2, __NR_pivot_root, __NR_mount_setattr, __NR_move_mount,
                            __NR_open_tree, kOpenTreeAttr, __NR_fsopen, __NR_fsconfig, __NR_fsmount, __NR_fspick};

// A process that left the program's process group, or made a session of its own, would outlive the
// run: the spawner ends a run by killing that group.
constexpr long kLeavingTheGroup[] = {__NR_setsid, __NR_setpgid};

// Changes to files that Landlock does not see: modes, owners, extended attributes, flags
// (file_setattr) and times, and (below ABI 3) truncating by path; a program truncates what it
// opened for writing instead.
constexpr long kFileChanges[] = {
    __NR_chmod, __NR_chown, __NR_lchown, __NR_utime, __NR_utimes, __NR_futimesat, __NR_fchmod, __NR_fchmodat,
    kFchmodat2, __NR_fchown, __NR_fchownat, __NR_setxattr, __NR_lsetxattr, __NR_fsetxattr, kSetxattrat,
    __NR_removexattr, __NR_lremovexattr, __NR_fremovexattr, kRemovexattrat, __NR_utimensat, __NR_truncate,
    kFileSetattr};

// Locks and leases, which a descriptor opened for reading takes too: they would keep the user's
// programs from locking, and (a lease) from opening, the user's own files while the run lasts.
// Asking who holds a lock (F_GETLK) is harmless and stays.
constexpr std::uint32_t kLockCommands[] = {F_SETLK, F_SETLKW, F_OFD_SETLK, F_OFD_SETLKW, F_SETLEASE};

// The kernel's key-management calls: the session keyring the program inherits is the user's,
// with the user keyring linked from it, and request_key may start a helper outside every wall.
constexpr long kKeys[] = {__NR_add_key, __NR_request_key, __NR_keyctl};

// openat2, whose flags the filter cannot read (see kTruncatingOpens), and flock, a lock on the
// whole file (see kLockCommands).
constexpr long kOpenByMemoryAndLockWhole[] = {__NR_openat2, __NR_flock};

// An open for reading with O_TRUNC (or with the access mode 3, neither reading nor writing)
// truncates the file without opening it for writing, which a Landlock domain below ABI 3 does not
// see: such opens are refused everywhere, as no program needs them. openat2 takes its flags in
// memory the filter cannot read, so it is refused too.
constexpr std::uint32_t kAccessAndTruncation = O_ACCMODE | O_TRUNC;
constexpr AllowedValues kTruncatingWithoutWriting = allowing(O_TRUNC | O_RDONLY, O_TRUNC | O_ACCMODE);
constexpr MaskedArgumentRule kTruncatingOpens[] = {
    {__NR_open, 1, kAccessAndTruncation, kTruncatingWithoutWriting},
    {__NR_openat, 2, kAccessAndTruncation, kTruncatingWithoutWriting},
};

// System V IPC objects are named by numbers anyone can guess, and the run shares the user's IPC
// namespace: they would let the program read and write other processes' queues and memory.
constexpr long kSystemVIpc[] = {__NR_shmget, __NR_shmat, __NR_shmdt, __NR_shmctl, __NR_msgget, __NR_msgsnd,
                                __NR_msgrcv, __NR_msgctl, __NR_semget, __NR_semop, __NR_semctl, __NR_semtimedop};

// POSIX message queues are the user's too, by name or opened by their path on any mqueue mount
// the program can read (an open for reading is enough to take a message, or to hold a queue's one
// notification slot while the run lasts).
constexpr long kMessageQueues[] = {__NR_mq_open,        __NR_mq_unlink, __NR_mq_timedsend,
                                   __NR_mq_timedreceive, __NR_mq_notify, __NR_mq_getsetattr};

// File watches are counted per user: a program that took every inotify instance (or fanotify
// group) would leave the user's file managers, editors and indexers without one until the run
// ended. No recognizer watches files.
constexpr long kFileWatches[] = {__NR_inotify_init,     __NR_inotify_init1, __NR_inotify_add_watch,
                                 __NR_inotify_rm_watch, __NR_fanotify_init,  __NR_fanotify_mark};

// Epoll watches are counted per user, in every namespace alike: a program that took them all
// would leave the user's own programs unable to watch a descriptor until the run ended. No
// recognizer waits on descriptors; without an instance, there is nothing to add a watch to.
constexpr long kEpollInstances[] = {__NR_epoll_create, __NR_epoll_create1};

// fallocate reserves a file's blocks without writing them, past the file size limit with
// FALLOC_FL_KEEP_SIZE, and so takes the user's disk through an output: it fails as a call the
// file system does not offer, from which programs (posix_fallocate among them) go on by writing.
void refuseReservingBlocks(SeccompFilter &filter)
{
    constexpr long kFallocate[] = {__NR_fallocate};
    filter.refuse(kFallocate, EOPNOTSUPP);
}

// Namespaces made inside the run would each count against the user's own share of them (a nested
// user namespace against the user's too), which a run could take whole: the user's own sandboxes,
// and a second run, would get none while it lasted. A recognizer makes none, nor joins any.
constexpr std::uint32_t kNamespaceFlags = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC
    | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
void refuseNewNamespaces(SeccompFilter &filter)
{
    constexpr long kUnshareAndSetns[] = {__NR_unshare, __NR_setns};
    // clone's lowest byte is the exit signal: CLONE_NEWTIME, which shares its bit, is unshare's alone.
    filter.allowWhen(
        {.call = __NR_unshare, .checked = 0, .mask = kNamespaceFlags | CLONE_NEWTIME, .values = allowing(0)});
    filter.allowWhen({.call = __NR_clone, .checked = 0, .mask = kNamespaceFlags, .values = allowing(0)});
    constexpr long kClone[] = {__NR_clone};
    filter.refuse(kClone);
    filter.refuse(kUnshareAndSetns);
}

// A child made with CLONE_PARENT would be the spawner's own, which the run's end neither waits for
// nor reaps. clone3 takes its flags in memory the filter cannot read: it fails as a call this
// kernel lacks, so that the C library falls back to clone, whose flags the filter reads.
void refuseOthersParents(SeccompFilter &filter)
{
    constexpr long kClone3[] = {__NR_clone3};
    filter.refuse(kClone3, ENOSYS);
    filter.refuseWhen({.call = __NR_clone, .checked = 0, .mask = CLONE_PARENT, .values = allowing(CLONE_PARENT)});
}

} // namespace

void takeSystemCallRules(SeccompFilter &filter, int own, bool gpu)
{
    for (const std::span<const long> calls :
         {std::span<const long>(kNetworkAndOtherProcesses), std::span<const long>(kMounts),
          std::span<const long>(kLeavingTheGroup), std::span<const long>(kFileChanges), std::span<const long>(kKeys),
          std::span<const long>(kSystemVIpc), std::span<const long>(kMessageQueues),
          std::span<const long>(kFileWatches), std::span<const long>(kEpollInstances),
          std::span<const long>(kOpenByMemoryAndLockWhole)})
        filter.refuse(calls);
    for (const MaskedArgumentRule &rule : kTruncatingOpens)
        filter.refuseWhen(rule);
    filter.refuseWhenAny(__NR_fcntl, 1, kLockCommands);
    allowOnlyListedIoctls(filter, gpu);
    refuseOthersParents(filter);
    refuseNewNamespaces(filter);
    refuseReservingBlocks(filter);
    refuseSignalsToOthers(filter, own);
    refuseSchedulingOfOthers(filter);
}

bool installSystemCallFilter(bool gpu)
{
    SeccompFilter filter;
    // The program keeps the launcher's process id: what it may signal is known now.
    takeSystemCallRules(filter, int(systemCall(__NR_getpid)), gpu);
    return filter.install();
}

} // namespace sandbox_steps
