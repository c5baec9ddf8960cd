// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSessionLibraryRun.h"

#include <QuorvantisProduct/model/ProductWorkTicket.h>
#include <QuorvantisProduct/model/UnavailableSessionDriver.h>

#include <QuorvantisFoundation/DeferredLauncher.h>

namespace {
// The wait of a deadline and what happens when it expires first.
struct DeadlineRun {
    QPointer<ProductSession> session;
    std::chrono::nanoseconds timeout;
    ProductSession::DeadlineWait wait;
    std::function<void(ProductSession &)> expire;
    CancellationToken cancellation;
};

QCoro::Task<void> awaitDeadline(DeadlineRun run)
{
    try {
        QCoro::Task<void> waiting = run.wait(run.timeout, run.cancellation);
        co_await std::move(waiting);
    } catch (...) {
        co_return;
    }
    if (run.cancellation.isCancelled() || !run.session)
        co_return;
    run.expire(*run.session);
}
}

QCoro::Task<DriverCallOutcome> ProductSession::LibraryRun::call(LibraryDriverCall call) const
{
    DriverCallOutcome outcome;
    try {
        cancellation.throwIfCancelled();
        QCoro::Task<void> calling = call(*driver, scope, cancellation);
        co_await std::move(calling);
    } catch (const CancellationError &) {
        outcome.ending = DriverCallOutcome::Ending::cancelled;
    } catch (...) {
        outcome.ending = DriverCallOutcome::Ending::failed;
        outcome.failure = std::current_exception();
    }
    if (cancellation.isCancelled())
        outcome = DriverCallOutcome {.ending = DriverCallOutcome::Ending::cancelled};
    co_return outcome;
}

// The task starts on a later turn, over the driver and generation current now, and holds its work
// ticket from now until it ends, also when it never gets to start.
SessionTask<void> ProductSession::startLibraryTask(OperationScope scope, LibrarySteps steps)
{
    CancellationSource cancellation;
    LibraryRun run {
        .session = this,
        .driver = m_driver,
        .generation = m_libraryActionGeneration,
        .scope = std::move(scope),
        .cancellation = cancellation.token(),
    };
    SharedTask<void> task = launch(this,
        [run = std::move(run), steps = std::move(steps), ticket = ProductWorkTicket(m_backgroundWork)]() {
            return steps(run);
        });
    return SessionTask<void> {.task = std::move(task), .cancellation = std::move(cancellation)};
}

// The deadline starts on a later turn and holds the session weakly; a wait that throws (its token
// was cancelled) ends it without effect.
CancellationSource ProductSession::startDeadline(std::chrono::nanoseconds timeout, const DeadlineWait &wait,
    std::function<void(ProductSession &session)> expire)
{
    CancellationSource deadline;
    DeadlineRun run {
        .session = this,
        .timeout = timeout,
        .wait = wait,
        .expire = std::move(expire),
        .cancellation = deadline.token(),
    };
    launch(this, [run = std::move(run)]() { return awaitDeadline(run); });
    return deadline;
}

bool ProductSession::isLibraryContextCurrent(quint64 generation, const std::shared_ptr<RecordingSessionDriver> &driver) const
{
    return !m_isAccountTransitioning && m_libraryActionGeneration == generation && m_driver == driver;
}

// What refuses every tracked Library operation before its own conditions are looked at.
bool ProductSession::isBusyForLibraryWork() const
{
    return m_isPreparingToTerminate || m_snapshot.isBusy() || m_isAccountTransitioning || m_isSigningIn
        || m_hostedAccountRestoration.value() == HostedAccountRestoration::restoring;
}

bool ProductSession::lacksHostedAccount() const
{
    return m_preferences.mode == TranscriptionMode::hosted && !m_account.isSignedIn;
}

bool ProductSession::hasLostHostedSignIn() const
{
    return m_account.isOfflineProfile && hostedSignInRequired();
}

bool ProductSession::hasPlaceholderDriver() const
{
    return dynamic_cast<const UnavailableSessionDriver *>(m_driver.get()) != nullptr;
}
