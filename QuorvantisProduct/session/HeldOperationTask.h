// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SessionTask.h"

#include <QUuid>

#include <optional>

// The task of one tracked operation, kept until that task has finished, even after a cancel: while
// it is held, the session refuses the work that must not overlap it.
struct HeldOperationTask {
    QUuid operationId;
    SessionTask<void> task;
};

// Lets go of `held` when it is the task of `operationId`; the task of a later operation stays.
inline void settleHeldTask(std::optional<HeldOperationTask> &held, const QUuid &operationId)
{
    if (held && held->operationId == operationId)
        held.reset();
}

// Cancels the deadline held in `held`, if any, and lets go of it.
inline void cancelAndRelease(std::optional<CancellationSource> &held)
{
    if (held) {
        held->cancel();
        held.reset();
    }
}

// Cancels the task held in `held`, if any, and lets go of it.
inline void cancelAndRelease(std::optional<SessionTask<void>> &held)
{
    if (held) {
        held->cancellation.cancel();
        held.reset();
    }
}
