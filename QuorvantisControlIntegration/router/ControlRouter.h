// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ControlRequestHandler.h"

// Turns one request into one response: checks the envelope, runs the named operation and maps
// every error to a stable code. Lives on the main thread.
class ControlRouter : public ControlRequestHandler {
public:
    // The server's entry; answers at once through handle().
    QCoro::Task<ControlResponse> handleAwaitingCompletion(ControlRequest request) override;

    // Runs to completion without suspending; never throws.
    ControlResponse handle(const ControlRequest &request);

    static constexpr qsizetype maxRequestIdBytes = 128;

private:
    // The operation's result; throws its failure.
    ControlValue execute(const ControlRequest &request);
};
