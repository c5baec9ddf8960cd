// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The sandbox launcher's command line, as its spawner writes it:
//     quorvantis-sandbox-launcher [--gpu] [--writable FOLDER]... -- PROGRAM [ARGUMENT...]
// PROGRAM is an absolute path. With --gpu, the program may open the GPU's device files too. Each
// FOLDER (its run folder first) is one the program may change; outside them it changes nothing.
// The launcher takes at most kMostWritableFolders of them; a command line with more is a failed
// set-up.
namespace sandbox_command_line {

inline constexpr char kGpu[] = "--gpu";
inline constexpr char kWritable[] = "--writable";
inline constexpr char kEndOfOptions[] = "--";
inline constexpr int kMostWritableFolders = 16;

} // namespace sandbox_command_line
