// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The steps of the sandbox launcher, one function each, so that test builds of the launcher can
// leave a wall out and show why both exist. Only fail() and execProgram() write to the status
// pipe.
namespace sandbox_steps {

// Marks the status pipe close-on-exec; false when there is no status pipe.
bool takeStatusPipe();

// PR_SET_NO_NEW_PRIVS: nothing the launcher starts can gain privileges through exec.
bool forbidNewPrivileges();

enum class Namespaces { entered, refused, failed };
// New user and network namespaces, the user mapped to itself with setgroups denied. The new
// network namespace has nothing but its loopback device, which stays down. `refused` when the
// kernel does not allow this process a user namespace; `failed` when one was made but could not
// be set up.
Namespaces enterNetworkNamespaces();

// The system-call filter: socket(2), socketpair(2) and the io_uring calls fail with EPERM, and a
// call of another architecture kills the process.
bool installSocketFilter();

// Writes `status` on the status pipe and exits.
[[noreturn]] void fail(char status);

// Writes `layers` on the status pipe, then replaces the launcher by argv[0] with the launcher's
// own environment; when that fails, writes the exec failure and exits.
[[noreturn]] void execProgram(char layers, char *const argv[]);

} // namespace sandbox_steps
