// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a sandboxed program may write besides the folders it is given: the character devices that
// programs open for writing as a matter of course. Where one is missing it is left out.
namespace sandbox_steps {

inline constexpr const char *kWritableDevices[] = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom"};

} // namespace sandbox_steps
