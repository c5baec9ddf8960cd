// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorDescription.h"
#include "ProductSessionLibraryRun.h"

#include <QuorvantisProduct/model/LibraryMutationRequestError.h>
#include <QuorvantisProduct/model/LibraryMutationTitle.h>

#include <QuorvantisFoundation/WhiteSpace.h>

#include <algorithm>

namespace {
using ProductSessionLibraryMutationKind = LibraryMutationStatus::Kind;
using ProductSessionLibraryMutationState = LibraryMutationStatus::State;
using ProductSessionLibraryMutationWriteState = LibraryMutationStatus::WriteState;

// Shown when the driver call was cancelled or failed, since it may have written before it ended.
const auto mutationIncomplete = QStringLiteral(
    "The recording operation did not complete. Its changes may already have been applied. Check the Library before "
    "trying again.");
const auto mutationTimedOut = QStringLiteral(
    "The recording operation timed out. Its outcome may be unknown. Check the Library before trying again.");

// An unset id matches no recording.
bool containsRecording(const QList<RecordingItem> &recordings, const std::optional<QString> &id)
{
    return std::any_of(recordings.begin(), recordings.end(), [&id](const RecordingItem &item) { return item.id == id; });
}
}

// Starts a tracked rename or delete and returns the status as it stands once the work and its
// deadline have been set up. Refusals are thrown before a status is published, so a refused
// request leaves the previous status untouched.
LibraryMutationStatus ProductSession::requestLibraryMutation(LibraryMutationStatus::Kind kind, const QString &id,
    const std::optional<QString> &title)
{
    using Refusal = LibraryMutationRequestError::Kind;
    // The held task is tested as well as the status: a mutation that timed out is no longer
    // running, but its task stays held until its coroutine finishes, and a new request is refused
    // until then.
    if (isBusyForLibraryWork() || m_libraryMutationTask || isRetryingTranscription()
        || m_libraryRefresh.state == LibraryRefreshStatus::State::running)
        throw LibraryMutationRequestError(Refusal::busy);
    if (lacksHostedAccount())
        throw LibraryMutationRequestError(Refusal::notSignedIn);
    if (hasPlaceholderDriver())
        throw LibraryMutationRequestError(Refusal::unavailable);
    if (!containsRecording(m_recordings, id))
        throw LibraryMutationRequestError(Refusal::notFound);
    // A missing title has to be refused here because the next step dereferences it.
    if (kind == ProductSessionLibraryMutationKind::rename && !title)
        throw LibraryMutationRequestError(Refusal::invalidTitle);
    const QString validTitle = kind == ProductSessionLibraryMutationKind::rename ? LibraryMutationTitle::validated(*title) : QString();

    const OperationScope::Context mutation {.operationId = QUuid::createUuid(), .generation = m_libraryActionGeneration};
    // The running status must be published before the work starts. The steps compare their
    // operation id with it and would return without calling the driver if it did not match.
    publish(m_libraryMutation,
        LibraryMutationStatus {.operationId = mutation.operationId, .kind = kind, .recordingId = id, .state = ProductSessionLibraryMutationState::running});
    if (kind == ProductSessionLibraryMutationKind::rename)
        performRename(id, validTitle, mutation);
    else
        performDelete(id, mutation);
    // The deadline remembers the driver of this request, so it does nothing once the mutation has
    // ended or the driver has been replaced.
    m_libraryMutationDeadline = startDeadline(libraryMutationTimeout, waitForLibraryMutationDeadline,
        [mutation, driver = m_driver](ProductSession &session) {
            if (!session.isCurrentLibraryMutation(mutation, driver))
                return;
            if (session.m_libraryMutationTask)
                session.m_libraryMutationTask->task.cancellation.cancel();
            // Cancelling the task may already have ended the mutation, so the check is repeated to
            // avoid overwriting that ending with a timeout.
            if (session.isCurrentLibraryMutation(mutation, driver))
                session.endLibraryMutation(ProductSessionLibraryMutationState::failed, LibraryMutationStatus::timeoutCode, mutationTimedOut);
        });
    return m_libraryMutation;
}

// Untracked: there is no mutation status and no deadline, and a failure appears only as an error
// message. A title of white space alone is ignored without an error, while "  Notes " is renamed
// to "Notes".
void ProductSession::rename(const RecordingItem &recording, const QString &title)
{
    const QString trimmed = trimmedOfUnicodeWhiteSpace(title);
    if (!trimmed.isEmpty())
        performRename(recording.id, trimmed, std::nullopt);
}

void ProductSession::deleteRecording(const RecordingItem &recording)
{
    performDelete(recording.id, std::nullopt);
}

// Both steps copy the id because they may run after the caller's receipt has gone.
void ProductSession::deleteReceipt(const PasteReceipt &receipt)
{
    performLibraryOperation(LibraryOperation {
        .action = [id = receipt.id](RecordingSessionDriver &driver, OperationScope scope, CancellationToken cancellation) {
            return driver.deletePasteReceipt(id, std::move(scope), std::move(cancellation));
        },
        .completion = [id = receipt.id](ProductSession &session) {
            // Filters the list as it is on completion, so receipts that arrived during the call
            // are kept.
            QList<PasteReceipt> remaining = session.m_pasteReceipts;
            remaining.removeIf([&id](const PasteReceipt &kept) { return kept.id == id; });
            session.publish(session.m_pasteReceipts, std::move(remaining));
        },
    });
}

void ProductSession::clearHistory()
{
    performLibraryOperation(LibraryOperation {
        .action = [](RecordingSessionDriver &driver, OperationScope scope, CancellationToken cancellation) {
            return driver.clearPasteHistory(std::move(scope), std::move(cancellation));
        },
        .completion = [](ProductSession &session) { session.publish(session.m_pasteReceipts, QList<PasteReceipt>()); },
    });
}

// There is no completion step, because the new title reaches the Library through the refresh that
// follows the rename.
void ProductSession::performRename(const QString &id, const QString &title, std::optional<OperationScope::Context> mutation)
{
    performLibraryOperation(LibraryOperation {
        .refreshAfter = true,
        .action = [id, title](RecordingSessionDriver &driver, OperationScope scope, CancellationToken cancellation) {
            return driver.rename(id, title, std::move(scope), std::move(cancellation));
        },
        .mutation = mutation,
    });
}

// No refresh is requested; the completion takes the recording out of the session's own list.
void ProductSession::performDelete(const QString &id, std::optional<OperationScope::Context> mutation)
{
    performLibraryOperation(LibraryOperation {
        .action = [id](RecordingSessionDriver &driver, OperationScope scope, CancellationToken cancellation) {
            return driver.deleteRecording(id, std::move(scope), std::move(cancellation));
        },
        .completion = [id](ProductSession &session) { session.removeDeletedRecording(id); },
        .mutation = mutation,
    });
}

// The recording leaves the Library, its transcript page and the player.
void ProductSession::removeDeletedRecording(const QString &id)
{
    QList<RecordingItem> remaining = m_recordings;
    remaining.removeIf([&id](const RecordingItem &kept) { return kept.id == id; });
    setRecordings(std::move(remaining));
    // Only the deleted recording's own transcript page is left; another open transcript stays.
    if (m_page == ProductPage::transcriptOf(id))
        setPage(ProductPage::library);
    // The loading id is checked too, so playback that has not started yet is stopped as well.
    if (m_playbackID == id || m_playbackLoadingID == id)
        stopPlayback();
}

// Nothing starts while quitting, during an account transition or while a retry is held. The task of
// a tracked mutation is held until it has finished.
void ProductSession::performLibraryOperation(LibraryOperation operation)
{
    // The caller is not told that nothing was started.
    if (m_isPreparingToTerminate || m_isAccountTransitioning || isRetryingTranscription())
        return;
    // Copied out first, because the operation is moved into the task before the context is needed
    // again.
    const std::optional<OperationScope::Context> mutation = operation.mutation;
    SessionTask<void> task = startLibraryTask(OperationScope {.mutation = mutation},
        [operation = std::move(operation)](LibraryRun run) { return runLibraryOperation(std::move(run), operation); });
    if (mutation)
        m_libraryMutationTask = HeldOperationTask {.operationId = mutation->operationId, .task = std::move(task)};
}

// Wraps the steps so that the held task is released whichever of their many returns is taken. The
// parameters are taken by value because the steps refer to them across their waits.
QCoro::Task<void> ProductSession::runLibraryOperation(LibraryRun run, LibraryOperation operation)
{
    QCoro::Task<void> steps = libraryOperationSteps(run, operation);
    co_await std::move(steps);
    if (operation.mutation && run.session)
        run.session->settleLibraryMutationTask(operation.mutation->operationId);
}

// The action, the refresh after it and the completion, each only while the operation's context
// (and, for a tracked mutation, its status) is still current.
QCoro::Task<void> ProductSession::libraryOperationSteps(const LibraryRun &run, const LibraryOperation &operation)
{
    const std::optional<OperationScope::Context> &mutation = operation.mutation;
    if (run.cancellation.isCancelled() || !run.currentSession())
        co_return;
    if (mutation) {
        ProductSession &session = *run.session;
        if (!session.isCurrentLibraryMutation(*mutation, run.driver))
            co_return;
        // The recording may have gone, or a capture or account work begun, since the request.
        const bool mayWrite = !session.m_snapshot.isBusy() && !session.m_isSigningIn
            && session.m_hostedAccountRestoration.value() != HostedAccountRestoration::restoring
            && containsRecording(session.m_recordings, session.m_libraryMutation.recordingId);
        if (!mayWrite) {
            // No message is shown, since the driver has not been called and nothing was written.
            session.endLibraryMutation(ProductSessionLibraryMutationState::cancelled, LibraryMutationStatus::cancelledCode, std::nullopt);
            co_return;
        }
        // Published before the call, so that a cancellation, failure or timeout during it leaves
        // the write state unknown; endLibraryMutation does not change it.
        LibraryMutationStatus writing = session.m_libraryMutation;
        writing.writeState = ProductSessionLibraryMutationWriteState::unknown;
        writing.errorCode.reset();
        session.publish(session.m_libraryMutation, std::move(writing));
    }

    QCoro::Task<DriverCallOutcome> acting = run.call(operation.action);
    const DriverCallOutcome outcome = co_await std::move(acting);
    // Fetched again after the wait, since the session may have gone or moved on to another
    // context.
    ProductSession *session = run.currentSession();
    if (outcome.ending != DriverCallOutcome::Ending::returned) {
        if (!mutation) {
            // An untracked operation reports a failure but stays silent when it was cancelled.
            if (session && outcome.ending == DriverCallOutcome::Ending::failed)
                session->setErrorMessage(errorDescription(outcome.failure));
        } else if (session && session->isCurrentLibraryMutation(*mutation, run.driver)) {
            if (outcome.ending == DriverCallOutcome::Ending::cancelled)
                session->endLibraryMutation(ProductSessionLibraryMutationState::cancelled, LibraryMutationStatus::cancelledCode, mutationIncomplete);
            else
                session->endLibraryMutation(ProductSessionLibraryMutationState::failed, LibraryMutationStatus::failedCode, mutationIncomplete);
        }
        co_return;
    }

    // The result of an operation that is no longer current is dropped, even though the driver call
    // returned normally.
    if (!session || (mutation && !session->isCurrentLibraryMutation(*mutation, run.driver)))
        co_return;
    if (mutation) {
        // From here the write is known to be done. If the refresh below fails, the status ends as
        // failed with a completed write, which tells a caller that the rename itself went through.
        LibraryMutationStatus written = session->m_libraryMutation;
        written.writeState = ProductSessionLibraryMutationWriteState::completed;
        written.errorCode.reset();
        session->publish(session->m_libraryMutation, std::move(written));
    }

    if (operation.refreshAfter) {
        const LibraryRefreshStatus scheduled = session->scheduleLibraryRefresh(run.scope);
        if (session->m_libraryRefreshTask) {
            // A copy of the shared task is awaited, because the session may release or replace the
            // held one during the wait.
            const SharedTask<void> refreshing = session->m_libraryRefreshTask->task;
            try {
                // A cancelled refresh is not an error here; the checks below decide how the
                // operation ends.
                co_await refreshing;
            } catch (const CancellationError &) {
            }
        }
        session = run.currentSession();
        if (run.cancellation.isCancelled() || !session)
            co_return;
        if (mutation) {
            if (!session->isCurrentLibraryMutation(*mutation, run.driver))
                co_return;
            const LibraryRefreshStatus &refreshed = session->m_libraryRefresh;
            // Only the refresh scheduled above counts. If another has taken its place, its
            // completion does not confirm this mutation. An untracked rename skips this check.
            if (refreshed.operationId != scheduled.operationId || refreshed.state != LibraryRefreshStatus::State::completed) {
                session->endLibraryMutation(ProductSessionLibraryMutationState::failed, LibraryMutationStatus::refreshFailedCode, renamedButNotRefreshed);
                co_return;
            }
        }
    }

    if (operation.completion)
        operation.completion(*session);
    // Checked once more because the completion changes session state, and a mutation that has
    // already ended must not be ended again.
    if (mutation && session->isCurrentLibraryMutation(*mutation, run.driver))
        session->endLibraryMutation(ProductSessionLibraryMutationState::completed, std::nullopt, std::nullopt);
}

// Ending a mutation changes its state from running, so the first ending makes later checks false.
// The deadline and the steps both rely on this to avoid reporting twice.
bool ProductSession::isCurrentLibraryMutation(const OperationScope::Context &mutation,
    const std::shared_ptr<RecordingSessionDriver> &driver) const
{
    return m_libraryMutation.operationId == mutation.operationId && m_libraryMutation.state == ProductSessionLibraryMutationState::running
        && isLibraryContextCurrent(mutation.generation, driver);
}

void ProductSession::settleLibraryMutationTask(const QUuid &operationId)
{
    settleHeldTask(m_libraryMutationTask, operationId);
}

// Cancels the task without releasing it, so new requests are refused until runLibraryOperation
// settles it. A mutation still running ends as cancelled, without a message.
void ProductSession::invalidateLibraryMutation()
{
    if (m_libraryMutationTask)
        m_libraryMutationTask->task.cancellation.cancel();
    cancelAndRelease(m_libraryMutationDeadline);
    if (m_libraryMutation.state == ProductSessionLibraryMutationState::running)
        endLibraryMutation(ProductSessionLibraryMutationState::cancelled, LibraryMutationStatus::cancelledCode, std::nullopt);
}

// Publishes how the current tracked mutation ended, keeping its write state, and lets go of its
// deadline.
void ProductSession::endLibraryMutation(LibraryMutationStatus::State state, std::optional<QString> errorCode,
    std::optional<QString> message)
{
    // Starting from a copy keeps the operation id, kind, recording id and write state.
    LibraryMutationStatus ended = m_libraryMutation;
    ended.state = state;
    ended.errorCode = std::move(errorCode);
    publish(m_libraryMutation, std::move(ended));
    cancelAndRelease(m_libraryMutationDeadline);
    // Without a message, an error already on display stays there.
    if (message)
        setErrorMessage(std::move(message));
}
