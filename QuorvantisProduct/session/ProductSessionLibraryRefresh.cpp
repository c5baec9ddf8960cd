// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSessionLibraryRun.h"

#include <QuorvantisProduct/model/LibraryRefreshFailure.h>
#include <QuorvantisProduct/model/LibraryRefreshRequestError.h>

namespace {
using ProductSessionLibraryRefreshStage = LibraryRefreshDiagnostic::Stage;
using ProductSessionLibraryRefreshKind = LibraryRefreshDiagnostic::Kind;
using ProductSessionLibraryRefreshState = LibraryRefreshStatus::State;

// The session compares its shown error with these texts: finishLibraryRefresh clears the error
// after a completed refresh only if it equals a known refresh message. A failure shown in other
// words would stay up after a later success.
const auto refreshFailed = QStringLiteral("The Library could not be refreshed. Try again.");
const auto refreshTimedOut = QStringLiteral("The Library refresh timed out. Try again.");
}

// Returns quietly when a refresh is not possible, unlike requestLibraryRefresh, which throws. It
// also does not look at the snapshot's busy state, so it can go ahead where the request is
// refused.
void ProductSession::refresh()
{
    if (m_isPreparingToTerminate || m_isAccountTransitioning || isRetryingTranscription())
        return;
    // A hosted Library cannot be read without its sign-in; the notice already says what helps.
    if (hasLostHostedSignIn())
        return;
    scheduleLibraryRefresh();
}

// The checks run in order and the first that applies names the refusal, so a session that is both
// busy and signed out reports busy. If a refresh is already running, the caller gets that
// refresh's status back.
LibraryRefreshStatus ProductSession::requestLibraryRefresh()
{
    using Refusal = LibraryRefreshRequestError::Kind;
    if (isBusyForLibraryWork() || isRetryingTranscription())
        throw LibraryRefreshRequestError(Refusal::busy);
    // A refresh without the sign-in could only fail, and would keep the application busy meanwhile.
    if (lacksHostedAccount() || hasLostHostedSignIn())
        throw LibraryRefreshRequestError(Refusal::notSignedIn);
    if (hasPlaceholderDriver())
        throw LibraryRefreshRequestError(Refusal::unavailable);
    return scheduleLibraryRefresh();
}

LibraryRefreshStatus ProductSession::scheduleLibraryRefresh(const OperationScope &within)
{
    // A second caller joins the running refresh under its operation id, and the scope passed in is
    // then not used.
    if (m_libraryRefresh.state == ProductSessionLibraryRefreshState::running)
        return m_libraryRefresh;
    const OperationScope::Context refresh {.operationId = QUuid::createUuid(), .generation = m_libraryActionGeneration};
    // The task and the deadline both recognise their refresh by this published id and the running
    // state, so both must be in place before either gets its turn.
    publish(m_libraryRefresh, LibraryRefreshStatus {.operationId = refresh.operationId, .state = ProductSessionLibraryRefreshState::running});

    // The caller's scope is kept and the refresh context added to it; runLibraryRefresh
    // dereferences that context without a check.
    OperationScope scope = within;
    scope.refresh = refresh;
    m_libraryRefreshTask = startLibraryTask(std::move(scope), &ProductSession::runLibraryRefresh);
    // The captured id, generation and driver tie this deadline to one refresh. If it expires after
    // that refresh ended or was replaced, it does nothing.
    m_libraryRefreshDeadline = startDeadline(libraryRefreshTimeout, waitForLibraryRefreshDeadline,
        [refresh, driver = m_driver](ProductSession &session) {
            if (!session.isCurrentLibraryRefresh(refresh.operationId, refresh.generation, driver))
                return;
            if (session.m_libraryRefreshTask)
                session.m_libraryRefreshTask->cancellation.cancel();
            // Asked again because the cancel just above may already have ended the refresh.
            // Finishing here leaves the running state, so the cancelled driver call, when it comes
            // back, finds itself outdated and cannot replace the timeout with a plain
            // cancellation.
            if (session.isCurrentLibraryRefresh(refresh.operationId, refresh.generation, driver))
                session.finishLibraryRefresh(ProductSessionLibraryRefreshState::failed, LibraryRefreshDiagnostic(ProductSessionLibraryRefreshStage::unknown, ProductSessionLibraryRefreshKind::timeout),
                    refreshTimedOut);
        });
    return m_libraryRefresh;
}

// Only a running refresh is republished as cancelled, under its own id; a status that already
// completed or failed stays as it was. No error message is set.
void ProductSession::invalidateLibraryRefresh()
{
    cancelAndRelease(m_libraryRefreshTask);
    cancelAndRelease(m_libraryRefreshDeadline);
    if (m_libraryRefresh.state == ProductSessionLibraryRefreshState::running)
        publish(m_libraryRefresh, LibraryRefreshStatus {.operationId = m_libraryRefresh.operationId, .state = ProductSessionLibraryRefreshState::cancelled});
}

// All conditions must hold: with a captured generation of 4, a session that has moved on to 5
// gives false even if the id still matches.
bool ProductSession::isCurrentLibraryRefresh(const QUuid &operationId, quint64 generation,
    const std::shared_ptr<RecordingSessionDriver> &driver) const
{
    return m_libraryRefresh.operationId == operationId && m_libraryRefresh.state == ProductSessionLibraryRefreshState::running
        && isLibraryContextCurrent(generation, driver);
}

QCoro::Task<void> ProductSession::runLibraryRefresh(LibraryRun run)
{
    const OperationScope::Context refresh = *run.scope.refresh;
    const auto isCurrent = [&run, &refresh] {
        return run.session && run.session->isCurrentLibraryRefresh(refresh.operationId, refresh.generation, run.driver);
    };
    // The task starts on a later turn, so the refresh may have been invalidated before its first
    // step.
    if (!isCurrent())
        co_return;
    QCoro::Task<DriverCallOutcome> refreshing = run.call(&RecordingSessionDriver::refresh);
    const DriverCallOutcome outcome = co_await std::move(refreshing);
    // While the call was suspended the session may have gone or the deadline may have finished the
    // refresh. Everything below relies on this check to use run.session.
    if (!isCurrent())
        co_return;
    switch (outcome.ending) {
    case DriverCallOutcome::Ending::returned:
        run.session->finishLibraryRefresh(ProductSessionLibraryRefreshState::completed, std::nullopt, std::nullopt);
        break;
    case DriverCallOutcome::Ending::cancelled:
        run.session->finishLibraryRefresh(ProductSessionLibraryRefreshState::cancelled, std::nullopt, std::nullopt);
        break;
    case DriverCallOutcome::Ending::failed: {
        // A failure of another type has no diagnostic of its own and is reported with stage and
        // kind unknown.
        const std::optional<LibraryRefreshFailure> classified = outcome.failureAs<LibraryRefreshFailure>();
        // Trying again cannot help a refresh whose sign-in was lost meanwhile: say what does.
        run.session->finishLibraryRefresh(ProductSessionLibraryRefreshState::failed,
            classified ? classified->diagnostic() : LibraryRefreshDiagnostic(ProductSessionLibraryRefreshStage::unknown, ProductSessionLibraryRefreshKind::unknown),
            run.session->hostedSignInRequired().value_or(refreshFailed));
        break;
    }
    }
}

// Publishes how the current refresh ended and lets go of its task and deadline.
void ProductSession::finishLibraryRefresh(LibraryRefreshStatus::State state,
    std::optional<LibraryRefreshDiagnostic> diagnostic, std::optional<QString> message)
{
    publish(m_libraryRefresh,
        LibraryRefreshStatus {.operationId = m_libraryRefresh.operationId, .state = state, .diagnostic = std::move(diagnostic)});
    // Released without a cancel: the caller is either the task itself at its last step or the
    // deadline, which has cancelled it already.
    m_libraryRefreshTask.reset();
    cancelAndRelease(m_libraryRefreshDeadline);
    // A cancelled refresh comes without a message and leaves an earlier error standing.
    if (message)
        setErrorMessage(std::move(message));
    // A refresh that went through answers the failure of an earlier one, a rename's included.
    else if (state == ProductSessionLibraryRefreshState::completed
        && (m_errorMessage == refreshFailed || m_errorMessage == refreshTimedOut || m_errorMessage == renamedButNotRefreshed))
        setErrorMessage(std::nullopt);
}
