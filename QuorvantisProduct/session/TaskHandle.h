// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SharedTask.h>

#include <QUuid>

#include <optional>

// A task the session keeps: the running coroutine, which callers may await, and the source of its
// token, which cancels it.
struct TaskHandle {
    SharedTask<void> task;
    CancellationSource cancellation;
};

// Cancels the deadline held in `held`, if any, and lets go of it.
inline void cancelAndRelease(std::optional<CancellationSource> &held)
{
    if (held) {
        held->cancel();
        held.reset();
    }
}

// Cancels the task held in `held`, if any, and lets go of it.
inline void cancelAndRelease(std::optional<TaskHandle> &held)
{
    if (held) {
        held->cancellation.cancel();
        held.reset();
    }
}

// The task of one tracked operation, kept until that task has finished, even after a cancel: while
// it is held, the session refuses the work that must not overlap it.
struct HeldOperationTask {
    QUuid operationId;
    TaskHandle handle;
};

// Lets go of `held` when it is the task of `operationId`; the task of a later operation stays.
inline void settleHeldTask(std::optional<HeldOperationTask> &held, const QUuid &operationId)
{
    if (held && held->operationId == operationId)
        held.reset();
}
