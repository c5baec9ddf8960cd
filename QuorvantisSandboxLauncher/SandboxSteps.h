// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/linux/SandboxLauncherCommandLine.h>
#include <QuorvantisPlatform/linux/SandboxLifeline.h>
#include <QuorvantisPlatform/linux/SandboxStatus.h>

#include <cstddef>
#include <optional>
#include <span>

// The steps of the sandbox launcher, one function each, so that test builds of the launcher can
// leave a wall out and show why each exists. Only the steps that end the launcher write to the
// status pipe. The launcher is a program without a C or C++ library (ProgramEntry.cpp,
// SystemCalls.h), so nothing here allocates or throws.
namespace sandbox_steps {

// What the launcher was asked to run (SandboxLauncherCommandLine.h).
struct CommandLine {
    const char *writableFolderList[sandbox_command_line::kMostWritableFolders] = {}; // the run folder first
    std::size_t writableFolderCount = 0;
    const char *outputList[sandbox_command_line::kMostOutputs] = {}; // names in the run folder
    std::size_t outputCount = 0;
    bool gpu = false; // --gpu: the GPU's device files are the program's too
    char *const *program = nullptr; // PROGRAM and its arguments, ending in a null pointer

    std::span<const char *const> writableFolders() const { return {writableFolderList, writableFolderCount}; }
    std::span<const char *const> outputs() const { return {outputList, outputCount}; }
};
// Nothing for a command line of another form, with no writable folder, with more writable folders
// or outputs than the launcher takes, or with an output that is not a plain name.
std::optional<CommandLine> readCommandLine(int argc, char *argv[]);

// Marks the status pipe close-on-exec; false when there is no status pipe.
bool takeStatusPipe();

// Closes every descriptor above the status pipe and the lifeline, so that the program gets only
// the standard streams whoever started the launcher.
bool closeInheritedDescriptors();

// The run guard's stack, which main keeps in its own frame: it stays where it is until the exec,
// and the guard alone uses it after that. It lies in the launcher's stack, whose page tables exist
// already; a mapping of its own would cost new ones at the guard's first step.
struct RunGuardStack {
    alignas(16) char bytes[1024];
};

// Leaves the run guard behind (RunGuard.cpp), after the namespaces and before every other wall, so
// that it stands outside the other walls: a process that shares the launcher's memory until the launcher's
// exec (a fork would copy it, and that copy costs more than the rest of the launcher on some
// virtual machines), in a group of its own, undumpable, every signal blocked, that kills the
// launcher's process group (the program's, which its descendants cannot leave) once the lifeline
// reaches end of file, that is once the spawner has reaped the program or has ended, however it
// ended. The launcher then closes the lifeline, which the program never sees. False without a
// lifeline.
bool leaveRunGuard(RunGuardStack &stack);

// PR_SET_NO_NEW_PRIVS: nothing the launcher starts can gain privileges through exec.
bool forbidNewPrivileges();

// How a wall's step ended: `up`, `refused` when the kernel does not offer the wall to this
// process, `failed` when the kernel offered it but it could not be set up.
enum class Wall { up, refused, failed };

// New user, network and mount namespaces, the user mapped to itself with setgroups denied. The
// new network namespace has nothing but its loopback device, which stays down. Outside its user
// namespace the program may neither trace nor read nor write another process. The mount namespace
// is the run's own, which the run guard shares, so that it ends once the guard does, after the
// spawner has reaped the program. `failed` where the namespaces were made but their set-up was
// refused (the id maps or the mount namespace): the launcher stays in them, and goes on as where
// the kernel refuses a user namespace.
Wall enterNamespaces();

// Caps what the run may take (SandboxLimits.h): the size of any file the program writes, a write
// past it failing with EFBIG (SIGXFSZ is ignored); the signals queued to it; and, inside a user
// namespace of the run's own (`ownUserNamespace`, set up or not), where the kernel counts them
// apart from the user's others, its processes and threads. Before the run guard starts, so that
// the guard counts among them.
bool capTheRun(bool ownUserNamespace);

// Makes each output (a name in `runFolder`) that is missing, as an empty file of mode 0600; one
// that is there is kept as it is.
bool makeOutputs(const char *runFolder, std::span<const char *const> outputs);

// For a kernel without Landlock, in the launcher's mount namespace: every mount read-only, without
// devices and private (so no mount of the host's arrives later), but for the writable folders and
// the character devices a program needs (WritableFiles.h) and `gpuDevices` (GpuDevices.h), mounted
// back over themselves as they were: no terminal is a device there. The working folder is entered
// again, so that it is the writable one.
bool makeMountsReadOnly(std::span<const char *const> writableFolders, std::span<const char *const> gpuDevices);

// In the run's mount namespace, after the mounts are read-only where they are to be: over
// `runFolder`, a file system in memory (tmpfs, mode 0700, no devices or set-user-id programs) of
// SandboxLimits.h's size, which ends with the mount namespace. The files the folder holds are
// mounted into it, each over a file of the same name: read-only, but for the outputs (makeOutputs),
// which stay the folder's own, and which the program alone writes. Everything else the program
// writes there stays in memory. The working folder is entered again, so that it is the new one.
// `refused` where the file system could not be made or mounted, the folder left as it was.
Wall mountRunFolder(const char *runFolder, std::span<const char *const> outputs);

// The kernel's Landlock ABI version; 0 where it offers none.
int landlockAbi();

// A Landlock domain of ABI version `abi` (at most the kernel's), which keeps the program from
// tracing, reading or writing any process outside it, from changing anything but the writable
// folders and the character devices a program needs, and from opening any file in /dev but those
// and `gpuDevices`, so from every terminal; making socket files is refused everywhere. As far as
// the ABI offers, it also refuses TCP binds and connects (4), abstract Unix sockets and signals to
// processes outside (6). Reading and executing stay open everywhere else.
struct LandlockDomain {
    Wall wall = Wall::refused;
    int abi = 0; // 0 where there is no domain
};
LandlockDomain enterLandlockDomain(int abi, std::span<const char *const> writableFolders,
                                   std::span<const char *const> gpuDevices);

// Gives up every capability: effective, permitted, inheritable and ambient, and the bounding set
// where the launcher holds any, so that a program started by root, or owning its user namespace,
// has no more power than one started by a user. After the namespaces' set-up, which needs them.
bool dropCapabilities();

// The system-call filter: sockets, io_uring, reaching into other processes, changing the mounts,
// leaving the process group, changing files' modes, owners, extended attributes and times,
// truncating by path or by an open for reading, file locks and leases, the kernel's keys, a child
// made with CLONE_PARENT, new namespaces and joining others, System V IPC, POSIX message queues,
// inotify, fanotify and epoll instances fail with EPERM, fallocate with EOPNOTSUPP, clone3 with
// ENOSYS, and a call of another architecture kills the process. An ioctl fails
// with ENOTTY unless it is on the list of IoctlFilter.h, which holds the GPU drivers' families
// with `gpu`. Signals fail too unless aimed at the launcher's own process, which the program
// keeps, or its process group (SignalFilter.h), and so does changing how any other process is
// scheduled (SchedulingFilter.h).
bool installSystemCallFilter(bool gpu);

// The filter alone leaves the user's files and other processes within reach: without namespaces
// or a Landlock domain, writes kFilterAlone and exits.
void refuseTheFilterAlone(const sandbox_status::Walls &walls);

// Writes `status` on the status pipe and exits.
[[noreturn]] void fail(char status);

// Writes the walls on the status pipe, then replaces the launcher by the program with the
// launcher's own environment, so that the program keeps the launcher's process id; when that
// fails, writes the exec failure and exits.
[[noreturn]] void execProgram(const sandbox_status::Walls &walls, char *const program[], char *const environment[]);

} // namespace sandbox_steps
