// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SeccompFilter.h"

namespace sandbox_steps {

// The filter's rules for ioctl, which reaches whatever a descriptor's file system or driver offers,
// whatever the descriptor was opened for: the file system's encryption keys and policies, verity,
// a file's flags and generation, a terminal's input and its SIGIO owner, and whatever the next
// kernel adds. So ioctl is allowed by list, and every command the list leaves out fails with
// ENOTTY, the kernel's own answer to a command a descriptor does not know, so that a library that
// probes for a feature (isatty's TCGETS on a standard stream) takes it as missing and goes on.
//
// The list holds what a CPU recognizer and its C and C++ runtime ask of their descriptors; with
// `gpu`, also the command families of the drivers whose devices GpuDevices.h opens to the program,
// by their ioctl type: DRM's ('d', /dev/dri), AMD's compute driver's ('K', /dev/kfd), NVIDIA's
// ('F', /dev/nvidiactl and /dev/nvidiaN), and nvidia-uvm's, whose commands are plain numbers.
void allowOnlyListedIoctls(SeccompFilter &filter, bool gpu);

} // namespace sandbox_steps
