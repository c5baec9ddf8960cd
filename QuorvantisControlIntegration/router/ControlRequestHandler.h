// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisControlIntegration/protocol/ControlRequest.h>
#include <QuorvantisControlIntegration/protocol/ControlResponse.h>

#include <qcorotask.h>

// What the control server hands each request it has read to, on the main thread.
class ControlRequestHandler {
public:
    virtual ~ControlRequestHandler() = default;

    // Always answers: errors become failure responses. Suspends only for work that must be awaited
    // to its end.
    virtual QCoro::Task<ControlResponse> handleAwaitingCompletion(ControlRequest request) = 0;
};
