// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What this kernel offers the sandbox launcher, asked as the test's own user.
namespace sandbox_kernel {

// Whether this process may make a user namespace, tried in a throw-away child.
bool userNamespacesAllowed();

// The kernel's Landlock ABI version; 0 where it offers no Landlock.
int landlockAbi();

} // namespace sandbox_kernel
