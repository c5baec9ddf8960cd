// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace {
// 10 is what background utilities commonly use.
constexpr int kUtilityNiceness = 10;
}

void lowerCurrentThreadToUtility()
{
    const auto thread = id_t(::gettid());
    if (::getpriority(PRIO_PROCESS, thread) < kUtilityNiceness)
        ::setpriority(PRIO_PROCESS, thread, kUtilityNiceness);
}
