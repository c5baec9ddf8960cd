// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a Library refresh, a Library mutation and a transcription retry share, for the session's own
// files: the run of an operation's task and how its driver call ends.

#include "DriverCallOutcome.h"
#include "ProductSession.h"

#include <QPointer>

#include <functional>
#include <memory>

// One driver call of a Library operation, made on the driver the operation captured.
using LibraryDriverCall = std::function<QCoro::Task<void>(RecordingSessionDriver &driver, OperationScope scope,
    CancellationToken cancellation)>;

// What the task of a Library operation captured when the operation began: the session (weakly), the
// driver (by identity), the library-action generation, the scope its driver calls carry, and the
// token that cancels it.
struct ProductSession::LibraryRun {
    QPointer<ProductSession> session;
    std::shared_ptr<RecordingSessionDriver> driver;
    quint64 generation = 0;
    OperationScope scope;
    CancellationToken cancellation;

    // The session, while it exists, is not changing accounts and keeps the generation and the
    // driver the run began with; null otherwise.
    ProductSession *currentSession() const
    {
        return session && session->isLibraryContextCurrent(generation, driver) ? session.data() : nullptr;
    }

    // Makes `call` with the run's scope and token, unless the token is already cancelled.
    QCoro::Task<DriverCallOutcome> call(LibraryDriverCall call) const;
};

// What a rename whose refresh afterwards failed tells the user; the next refresh that completes
// answers it.
inline const QString renamedButNotRefreshed = QStringLiteral(
    "The recording was renamed, but the Library could not be refreshed. Check the Library before changing it again.");

// A Library change as the views and the control interface ask for it: one driver action, an
// optional refresh afterwards, and what the session applies once both succeeded. With a mutation
// Context it is the tracked mutation that the session publishes.
struct ProductSession::LibraryOperation {
    bool refreshAfter = false;
    LibraryDriverCall action;
    std::function<void(ProductSession &session)> completion {};
    std::optional<OperationScope::Context> mutation {};
};
