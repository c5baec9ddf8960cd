// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The sandbox launcher's command line, as its spawner writes it:
//     quorvantis-sandbox-launcher [--gpu] [--writable FOLDER]... [--output NAME]... -- PROGRAM [ARGUMENT...]
// PROGRAM is an absolute path. With --gpu, the program may open the GPU's device files too. Each
// FOLDER (its run folder first) is one the program may change; outside them it changes nothing.
// Each NAME is a file of the run folder that the program writes for its caller, which reads it
// after the run: the launcher makes it (empty) where it is missing, and where the run folder is a
// file system of the run's own, which ends with the run, it is the run folder's own file there
// (SandboxLimits.h). The launcher takes at most kMostWritableFolders folders and kMostOutputs
// names; a command line with more is a failed set-up.
namespace sandbox_command_line {

inline constexpr char kGpu[] = "--gpu";
inline constexpr char kWritable[] = "--writable";
inline constexpr char kEndOfOptions[] = "--";
inline constexpr char kOutput[] = "--output";
inline constexpr int kMostWritableFolders = 16;
inline constexpr int kMostOutputs = 4;

} // namespace sandbox_command_line
