// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SeccompFilter.h"

namespace sandbox_steps {

// The filter's rules that keep the program's signals to its own processes on every kernel,
// Landlock's signal scoping (ABI 6) or not: signals (kill, tkill, tgkill, rt_sigqueueinfo,
// rt_tgsigqueueinfo), the owner a descriptor sends SIGIO to (fcntl F_SETOWN) and resource limits
// (prlimit64, whose limits the kernel enforces with signals) fail with EPERM unless aimed at the
// process `own` or at the process group it leads; pidfd_send_signal and F_SETOWN_EX, whose
// targets a filter cannot read, fail always. (So do FIOSETOWN and SIOCSPGRP, which the ioctl list
// of IoctlFilter.h leaves out.)
void refuseSignalsToOthers(SeccompFilter &filter, int own);

} // namespace sandbox_steps
