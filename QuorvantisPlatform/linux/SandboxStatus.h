// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The status pipe between the sandbox launcher (quorvantis-sandbox-launcher) and the process that
// spawns it. The spawner hands the pipe's write end to the launcher as descriptor 3; the launcher
// marks it close-on-exec, so the pipe reaches end of file once the program it starts is running,
// and a program never sees it. Each byte is one of the values below.
namespace sandbox_status {

inline constexpr int kDescriptor = 3;

// Written before the exec: which walls are up.
inline constexpr char kNamespacesAndFilter = 'N';
inline constexpr char kFilterOnly = 'F';
// Written instead of running anything: a set-up step failed.
inline constexpr char kSetupFailed = 'S';
// Written after the layers byte: the exec itself failed.
inline constexpr char kExecFailed = 'E';

} // namespace sandbox_status
