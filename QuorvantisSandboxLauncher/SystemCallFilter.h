// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SeccompFilter.h"

namespace sandbox_steps {

// Every rule of the launcher's filter (installSystemCallFilter, SandboxSteps.h), for a program
// whose process id is `own`, and (`gpu`) that uses the GPU.
void takeSystemCallRules(SeccompFilter &filter, int own, bool gpu);

} // namespace sandbox_steps
