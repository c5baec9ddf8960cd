// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ControlRequestHandler.h"

class ProductSession;

// Turns one request into one response: checks the envelope, runs the named operation against the
// product session and maps every error to a stable code. Lives on the main thread, as the session
// does, and must not outlive it.
class ControlRouter : public ControlRequestHandler {
public:
    explicit ControlRouter(ProductSession &session);

    // The server's entry. Awaits "account.signOut" to its end; answers everything else at once
    // through handle().
    QCoro::Task<ControlResponse> handleAwaitingCompletion(ControlRequest request) override;

    // Runs to completion without suspending; never throws. Refuses "account.signOut", which only
    // handleAwaitingCompletion performs.
    ControlResponse handle(const ControlRequest &request);

    static constexpr qsizetype maxRequestIdBytes = 128;

private:
    // The operation's result; throws its failure.
    ControlValue execute(const ControlRequest &request);

    ProductSession &m_session;
};
