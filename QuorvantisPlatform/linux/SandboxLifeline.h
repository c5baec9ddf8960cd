// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The lifeline between the process that spawns the sandbox launcher and the run guard the launcher
// leaves behind. The spawner hands the read end of a pipe to the launcher as descriptor 4 and keeps
// the write end to itself (close-on-exec, so no other child inherits it) until it has reaped the
// program. Nothing is ever written: the pipe reaches end of file when the spawner closes its end
// or ends, however it ends, and the guard then kills the run's process group.
namespace sandbox_lifeline {

inline constexpr int kDescriptor = 4;

} // namespace sandbox_lifeline
