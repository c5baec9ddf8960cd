// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/linux/SandboxStatus.h>

// The steps of the sandbox launcher, one function each, so that test builds of the launcher can
// leave a wall out and show why each exists. Only the steps that end the launcher write to the
// status pipe.
namespace sandbox_steps {

// Marks the status pipe close-on-exec; false when there is no status pipe.
bool takeStatusPipe();

// Closes every descriptor above the status pipe, so that the program gets only the standard
// streams whoever started the launcher.
bool closeInheritedDescriptors();

// PR_SET_NO_NEW_PRIVS: nothing the launcher starts can gain privileges through exec.
bool forbidNewPrivileges();

// How a wall's step ended: `up`, `refused` when the kernel does not offer the wall to this
// process, `failed` when the kernel offered it but it could not be set up.
enum class Wall { up, refused, failed };

// New user and network namespaces, the user mapped to itself with setgroups denied. The new
// network namespace has nothing but its loopback device, which stays down. Outside its user
// namespace the program may neither trace nor read nor write another process.
Wall enterNetworkNamespaces();

struct LandlockDomain {
    Wall wall = Wall::refused;
    int abi = 0; // the kernel's Landlock ABI version; 0 where it offers none
};
// A Landlock domain, which keeps the program from tracing, reading or writing any process outside
// it, and handles, as far as the kernel's ABI offers, what the program never needs: making socket
// files, binding and connecting TCP sockets (ABI 4), abstract Unix sockets and signals to
// processes outside (ABI 6). Files and folders stay as open to it as to the user.
LandlockDomain enterLandlockDomain();

// The system-call filter: socket(2), socketpair(2), the io_uring calls, ptrace(2),
// process_vm_readv(2), process_vm_writev(2) and pidfd_getfd(2) fail with EPERM, and a call of
// another architecture kills the process.
bool installSystemCallFilter();

// The filter alone leaves the user's other processes within reach: without namespaces or a
// Landlock domain, writes kFilterAlone and exits.
void refuseTheFilterAlone(const sandbox_status::Walls &walls);

// Writes `status` on the status pipe and exits.
[[noreturn]] void fail(char status);

// Writes the walls on the status pipe, then replaces the launcher by argv[0] with the launcher's
// own environment; when that fails, writes the exec failure and exits.
[[noreturn]] void execProgram(const sandbox_status::Walls &walls, char *const argv[]);

} // namespace sandbox_steps
