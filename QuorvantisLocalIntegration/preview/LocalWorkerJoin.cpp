// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalWorkerJoin.h"

#include <QuorvantisFoundation/Cancellation.h>

QCoro::Task<void> joinLocalWorker(std::optional<SharedTask<void>> worker)
{
    if (!worker)
        co_return;
    try {
        const SharedTask<void> joined = *worker;
        co_await joined;
    } catch (const CancellationError &) {
        // Dropped unrun: nothing ran, nothing to wait for.
    }
}
