// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ControlRequestHandler.h"

#include <chrono>

class ProductSession;

// Turns one request into one response: checks the envelope, runs the named operation against the
// product session and maps every error to a stable code. Lives on the main thread, as the session
// does, and must not outlive it.
class ControlRouter : public ControlRequestHandler {
public:
    explicit ControlRouter(ProductSession &session);

    // The server's entry. Awaits "account.signOut" and "preferences.set" to their end, and "recording.start" and
    // "recording.cancel" until the session's background part of them has ended (at most
    // recordingControlLimit); answers everything else at once through handle().
    QCoro::Task<ControlResponse> handleAwaitingCompletion(ControlRequest request) override;

    // Runs to completion without suspending; never throws. Refuses "account.signOut" and
    // "preferences.set", which only handleAwaitingCompletion performs.
    ControlResponse handle(const ControlRequest &request);

    static constexpr qsizetype maxRequestIdBytes = 128;
    // How long a start or a cancel waits for the driver's answer before it is answered as it
    // stands (a Library recovery on a loaded machine may take seconds).
    static constexpr std::chrono::seconds recordingControlLimit { 10 };

private:
    QCoro::Task<ControlResponse> signOut(ControlRequest request);
    // A preferences change answered once it is saved and published, or with the save's error.
    QCoro::Task<ControlResponse> setPreferences(ControlRequest request);
    // A start answered with the driver's verdict on it (its refusal as "unavailable" with the
    // sentence the window shows), a cancel once the capture is discarded.
    QCoro::Task<ControlResponse> answerOnceSettled(ControlRequest request);

    // The operation's result; throws its failure.
    ControlValue execute(const ControlRequest &request);

    ProductSession &m_session;
};
