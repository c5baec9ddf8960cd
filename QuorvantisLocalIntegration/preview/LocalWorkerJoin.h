// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/SharedTask.h>

#include <optional>

// Waits for the handle a live worker (a preview's or a stream's) gave at the end of its input; a
// worker that never got to run is nothing to wait for.
QCoro::Task<void> joinLocalWorker(std::optional<SharedTask<void>> worker);
