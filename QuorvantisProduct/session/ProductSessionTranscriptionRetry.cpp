// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSessionLibraryRun.h"

#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <algorithm>

namespace {
using ProductSessionTranscriptionRetryState = TranscriptionRetryStatus::State;

const auto retryFailedCode = QStringLiteral("retry_failed");
const auto retryCancelledCode = QStringLiteral("retry_cancelled");
const auto retryIncomplete = QStringLiteral(
    "Transcription retry did not complete. The saved audio and existing text were preserved. Retry again to "
    "reconcile any hosted result.");
const auto recovered = QStringLiteral("Transcription recovered. No text was pasted.");
const auto retranscribed = QStringLiteral("Transcription updated. Previous text was kept. No text was pasted.");

// A retry asked for from the views: a refusal is shown rather than thrown.
void requestShowingRefusal(ProductSession &session, const QString &id, TranscriptionRetryIntent intent)
{
    // Only a retry refusal is turned into a message; an exception of another type still reaches
    // the caller.
    try {
        session.requestTranscriptionRetry(id, intent);
    } catch (const TranscriptionRetryError &refusal) {
        session.setErrorMessage(refusal.description());
    }
}

// Saved, with its audio in a local file; whether the file is still there is the driver's to say.
bool hasSavedLocalAudio(const RecordingItem &recording)
{
    return recording.isSaved && recording.audioURL && recording.audioURL->isLocalFile();
}
}

// Eligible for the recover intent. A recording without any transcription state fails this test;
// canRetranscribe() takes it when it has text. No recording passes both tests, since they accept
// different states.
bool ProductSession::canRetryTranscription(const RecordingItem &recording) const
{
    const auto state = recording.transcriptionState;
    return m_driver->supportsTranscriptionRetry() && hasSavedLocalAudio(recording)
        && (state == RecordingTranscriptionState::failed || state == RecordingTranscriptionState::interrupted);
}

bool ProductSession::canRetranscribe(const RecordingItem &recording) const
{
    const auto state = recording.transcriptionState;
    // A recording without a state counts as finished when it has text: no state with "hello"
    // qualifies, no state with empty text does not. One marked complete qualifies even when its
    // text is empty.
    return m_driver->supportsTranscriptionRetry() && hasSavedLocalAudio(recording)
        && (state == RecordingTranscriptionState::complete || (!state && !recording.text().isEmpty()));
}

// Every refusal is thrown before anything is published, so a refused request leaves the status,
// the shown error and the playback as they were. The order decides which reason is given: a busy
// session answers `busy` even if the sign-in is lacking too.
TranscriptionRetryStatus ProductSession::requestTranscriptionRetry(const QString &id, TranscriptionRetryIntent intent)
{
    using Refusal = TranscriptionRetryError::Kind;
    if (isBusyForLibraryWork() || isRetryingTranscription()
        || m_libraryRefresh.state == LibraryRefreshStatus::State::running || m_libraryMutationTask
        || m_driver->hasUnresolvedCapture() || m_driver->hasUnsavedRecordings())
        throw TranscriptionRetryError(Refusal::busy);
    if (lacksHostedAccount() || hasLostHostedSignIn())
        throw TranscriptionRetryError(Refusal::notSignedIn);
    const auto found = std::find_if(m_recordings.cbegin(), m_recordings.cend(),
        [&id](const RecordingItem &recording) { return recording.id == id; });
    if (found == m_recordings.cend())
        throw TranscriptionRetryError(Refusal::notFound);
    const bool eligible = intent == TranscriptionRetryIntent::recover ? canRetryTranscription(*found) : canRetranscribe(*found);
    if (!eligible)
        throw TranscriptionRetryError(Refusal::unavailable);

    // The fresh id ties together the published status, the held task and the final settling of one
    // retry. The generation records the Library context in which it was asked for.
    const OperationScope::Context retry {.operationId = QUuid::createUuid(), .generation = m_libraryActionGeneration};
    // Published before the task is started, so whatever the run publishes comes after `running`.
    publish(m_transcriptionRetry,
        TranscriptionRetryStatus {.operationId = retry.operationId, .recordingId = id, .state = ProductSessionTranscriptionRetryState::running});
    setErrorMessage(std::nullopt);
    stopPlayback();
    // The id and the preferences are copied into the task, so the retry keeps the settings of the
    // moment it was asked for and does not depend on the caller's reference.
    SessionTask<void> task = startLibraryTask(OperationScope {.retry = retry},
        [id, intent, preferences = m_preferences](LibraryRun run) {
            return runTranscriptionRetry(std::move(run), id, intent, preferences);
        });
    // While this is held, start(), applyPreferences() and installLocalModel() refuse, even if the
    // published status has already ended.
    m_transcriptionRetryTask = HeldOperationTask {.operationId = retry.operationId, .task = std::move(task)};
    return m_transcriptionRetry;
}

void ProductSession::retryTranscription(const RecordingItem &recording)
{
    requestShowingRefusal(*this, recording.id, TranscriptionRetryIntent::recover);
}

void ProductSession::retranscribe(const RecordingItem &recording)
{
    requestShowingRefusal(*this, recording.id, TranscriptionRetryIntent::retranscribe);
}

// The retry ends once its driver call has returned; until then it is `cancelling`, and its events
// no longer count.
void ProductSession::cancelTranscriptionRetry(const QUuid &operationId)
{
    // A held task is not enough: invalidateTranscriptionRetry() leaves it held after publishing
    // `cancelled`, so the status is asked as well.
    if (!m_transcriptionRetryTask || m_transcriptionRetryTask->operationId != operationId
        || !m_transcriptionRetry.isBusy())
        throw TranscriptionRetryError(TranscriptionRetryError::Kind::staleOperation);
    // This only asks the driver call to end. runTranscriptionRetry() publishes the last state from
    // how the call ended, so `cancelling` may still become `completed` or `failed`.
    m_transcriptionRetryTask->task.cancellation.cancel();
    publish(m_transcriptionRetry,
        TranscriptionRetryStatus {
            .operationId = operationId, .recordingId = m_transcriptionRetry.recordingId, .state = ProductSessionTranscriptionRetryState::cancelling});
}

// The held task stays until its driver call returns; its own outcome is dropped then, as the
// callers have moved the generation on.
void ProductSession::invalidateTranscriptionRetry()
{
    if (m_transcriptionRetryTask)
        m_transcriptionRetryTask->task.cancellation.cancel();
    // Goes straight to `cancelled` instead of `cancelling`, because the outdated run will not
    // publish an end of its own.
    if (m_transcriptionRetry.isBusy())
        publish(m_transcriptionRetry,
            TranscriptionRetryStatus {.operationId = m_transcriptionRetry.operationId,
                .recordingId = m_transcriptionRetry.recordingId,
                .state = ProductSessionTranscriptionRetryState::cancelled,
                .errorCode = retryCancelledCode});
}

QCoro::Task<void> ProductSession::runTranscriptionRetry(LibraryRun run, QString id, TranscriptionRetryIntent intent,
    ProductPreferences preferences)
{
    // The scope must carry a retry context, as requestTranscriptionRetry() gives it; the optional
    // is read unchecked.
    const QUuid operationId = run.scope.retry->operationId;
    // If the session has already moved on, the driver is not called at all, but the held task is
    // still settled below.
    if (run.currentSession()) {
        // The references point at this coroutine's own parameters, which live in its frame and so
        // outlast the wait for the driver.
        const LibraryDriverCall retrying = [&id, intent, &preferences](RecordingSessionDriver &driver,
                                               OperationScope scope, CancellationToken cancellation) {
            if (intent == TranscriptionRetryIntent::retranscribe)
                return driver.retranscribe(id, preferences, std::move(scope), std::move(cancellation));
            return driver.retryTranscription(id, preferences, std::move(scope), std::move(cancellation));
        };
        QCoro::Task<DriverCallOutcome> calling = run.call(retrying);
        const DriverCallOutcome outcome = co_await std::move(calling);
        // Asked again because the session or its context may have changed during the wait; an
        // outdated run then shows neither status nor message.
        if (ProductSession *session = run.currentSession()) {
            // The evidence of the last attempt is read for every ending, so a failed or cancelled
            // retry reports it too.
            TranscriptionRetryStatus ended {.operationId = operationId,
                .recordingId = id,
                .lastObservedAttempt = run.driver->transcriptionRetryEvidence()};
            switch (outcome.ending) {
            case DriverCallOutcome::Ending::returned:
                ended.state = ProductSessionTranscriptionRetryState::completed;
                session->publish(session->m_transcriptionRetry, std::move(ended));
                session->setNotice(intent == TranscriptionRetryIntent::recover ? recovered : retranscribed);
                break;
            // A cancelled retry changes the status only and shows no notice or error.
            case DriverCallOutcome::Ending::cancelled:
                ended.state = ProductSessionTranscriptionRetryState::cancelled;
                ended.errorCode = retryCancelledCode;
                session->publish(session->m_transcriptionRetry, std::move(ended));
                break;
            case DriverCallOutcome::Ending::failed: {
                ended.state = ProductSessionTranscriptionRetryState::failed;
                ended.errorCode = retryFailedCode;
                session->publish(session->m_transcriptionRetry, std::move(ended));
                const std::optional<TranscriptionRetryError> error = outcome.failureAs<TranscriptionRetryError>();
                // Only the `changed` refusal is shown in its own words; any other failure gets the
                // general text saying that audio and text were kept.
                const bool changed = error && error->kind() == TranscriptionRetryError::Kind::changed;
                session->setErrorMessage(changed ? error->description() : retryIncomplete);
                break;
            }
            }
        }
    }
    // Checks that the session exists, not that the run is current: an outdated run must let go of
    // its task too, or recording and settings changes would stay refused.
    if (run.session)
        settleHeldTask(run.session->m_transcriptionRetryTask, operationId);
}
