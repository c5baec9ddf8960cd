// SPDX-License-Identifier: GPL-3.0-or-later
// A recording's deletion in hosted mode. One the service cannot have yet is deleted here alone; for
// any other an intent is written to the outbox before the service is asked, so that the deletion
// survives a crash: the recording stays hidden, and its task, resumed by every refresh and every
// later delete, asks the service, then removes the local entry and audio, then drops the intent.
// Audio outside the Library's audio folder (a home folder that moved) is never part of an intent:
// the recording goes, and that file stays where it is.
#include "HostedRecordingDriver.h"

#include "HostedIdentifier.h"
#include "LocalOnlyRecording.h"

#include <QuorvantisCloudIntegration/audio/HostedAudioCoordinator.h>
#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>
#include <QuorvantisProduct/session/ErrorDescription.h>

#include <exception>

namespace {

const QString kDeletionPending = QStringLiteral("Recording deletion is pending. Reopen the library to retry. ");
const QString kTooManyDeletions = QStringLiteral("Finish pending deletions before deleting another recording.");

// The service no longer has the recording: an earlier attempt of this deletion reached it and
// ended before the local completion.
bool alreadyDeleted(const CloudHTTPFailure &failure)
{
    return failure.status() == 404 || failure.status() == 410;
}

} // namespace

void HostedRecordingDriver::throwUnlessCurrent(quint64 lifecycle, const CancellationToken &cancellation) const
{
    if (cancellation.isCancelled() || !m_active || m_lifecycle != lifecycle)
        throw CancellationError();
}

quint64 HostedRecordingDriver::beginRecordingEdit(const QString &key, const CancellationToken &cancellation)
{
    enterCall(cancellation);
    // Whatever happens next, a generated title must not replace the recording's edited state.
    m_titleRefresh.stop(key);
    if (m_transcriptionRetryInProgress)
        throw TranscriptionRetryError(TranscriptionRetryError::Kind::busy);
    if (!m_active)
        throw CancellationError();
    return m_lifecycle;
}

QCoro::Task<void> HostedRecordingDriver::deleteRecording(QString id, OperationScope scope, CancellationToken cancellation)
{
    const QString key = HostedIdentifier::key(id);
    const quint64 lifecycle = beginRecordingEdit(key, cancellation);
    const std::shared_ptr<HostedRecordingDriver> keep = shared_from_this();
    const std::shared_ptr<PublicEngineDriver> core = m_core;

    QCoro::Task<void> refreshing = core->refresh(scope, cancellation);
    co_await std::move(refreshing);
    throwUnlessCurrent(lifecycle, cancellation);
    if (!m_outbox.deletions.contains(key)) {
        if (holdsLocalOnlyRecording(m_recordings, key)) {
            QCoro::Task<void> deleting = core->deleteRecording(localRecordingID(key), scope, cancellation);
            co_await std::move(deleting);
            QCoro::Task<void> forgetting = m_outboxWrites.commit([key](Outbox &outbox) { outbox.titles.remove(key); });
            co_await std::move(forgetting);
            co_return;
        }
        QCoro::Task<void> flushing = flushOutbox(cancellation);
        co_await std::move(flushing);
        throwUnlessCurrent(lifecycle, cancellation);
        // A refresh may have recorded this deletion meanwhile.
        if (!m_outbox.deletions.contains(key)) {
            QCoro::Task<void> recording = recordDeletionIntent(key, scope);
            co_await std::move(recording);
        }
    }
    QCoro::Task<void> resuming = resumeDeletion(key, std::move(scope), std::move(cancellation));
    co_await std::move(resuming);
}

QCoro::Task<void> HostedRecordingDriver::recordDeletionIntent(QString key, OperationScope scope)
{
    if (m_outbox.deletions.size() >= Outbox::maximumDeletions)
        throw ProductError(kTooManyDeletions);
    const QString local = localRecordingID(key);
    const std::shared_ptr<PublicEngineDriver> core = m_core;
    const quint64 lifecycle = m_lifecycle;
    QCoro::Task<std::optional<QUrl>> checking =
        core->checkHostedDeletion(local, core->capturedAudioURL(local), PublicEngineDriver::AudioOutside::leftOut);
    const std::optional<QUrl> audio = co_await std::move(checking);
    throwUnlessCurrent(lifecycle, {});
    // Another call may have recorded this deletion, or others, while the audio was checked.
    if (m_outbox.deletions.contains(key))
        co_return;
    if (m_outbox.deletions.size() >= Outbox::maximumDeletions)
        throw ProductError(kTooManyDeletions);
    // A refresh that began before this point must not write its merge over the Library.
    ++m_archiveRevision;
    QCoro::Task<void> recording = m_outboxWrites.commit([key, audio](Outbox &outbox) {
        outbox.deletions.insert(key, DeletionIntent{audio});
        outbox.titles.remove(key);
    });
    try {
        co_await std::move(recording);
    } catch (...) {
        // The recording is not pending deletion after all.
        publishVisibleLibrary(scope);
        throw;
    }
    m_core->suppressHostedEnhancement(local);
    publishVisibleLibrary(scope);
}

QCoro::Task<void> HostedRecordingDriver::resumeDeletion(QString id, OperationScope scope, CancellationToken cancellation)
{
    const QString key = HostedIdentifier::key(id);
    if (!m_deletionTasks.contains(key)) {
        const QUuid generation = QUuid::createUuid();
        const CancellationSource taskCancellation;
        const SharedTask<void> task =
            launch(this, [driver = shared_from_this(), key, generation, lifecycle = m_lifecycle, scope,
                          token = taskCancellation.token(), ticket = std::make_shared<ProductWorkTicket>(m_terminationWork)] {
                return runDeletion(driver, key, generation, lifecycle, scope, token, ticket);
            });
        m_deletionTasks.insert(key, DeletionTask{generation, task, taskCancellation});
    }
    QCoro::Task<void> waiting = join(m_deletionTasks.value(key).task, std::move(cancellation));
    co_await std::move(waiting);
}

QCoro::Task<void> HostedRecordingDriver::runDeletion(std::shared_ptr<HostedRecordingDriver> driver, QString key,
                                                     QUuid generation, quint64 lifecycle, OperationScope scope,
                                                     CancellationToken cancellation, std::shared_ptr<ProductWorkTicket>)
{
    std::exception_ptr failure;
    try {
        QCoro::Task<void> completing = driver->completeDeletion(key, lifecycle, std::move(scope), cancellation);
        co_await std::move(completing);
    } catch (...) {
        failure = std::current_exception();
    }
    const auto entry = driver->m_deletionTasks.constFind(key);
    if (entry != driver->m_deletionTasks.cend() && entry->generation == generation)
        driver->m_deletionTasks.erase(entry);
    if (!failure)
        co_return;
    driver->throwUnlessCurrent(lifecycle, cancellation);
    const std::optional<QString> cause = errorDescription(failure);
    if (!cause)
        throw CancellationError();
    // The cause stays nested in the sentence's error: a refresh reports what the service answered.
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        std::throw_with_nested(ProductError(kDeletionPending + *cause));
    }
}

QCoro::Task<void> HostedRecordingDriver::completeDeletion(QString key, quint64 lifecycle, OperationScope scope,
                                                          CancellationToken cancellation)
{
    throwUnlessCurrent(lifecycle, cancellation);
    // The service is asked only once the intent is on disk, also when a refresh resumes an intent
    // still being written.
    QCoro::Task<void> recorded = m_outboxWrites.written();
    co_await std::move(recorded);
    throwUnlessCurrent(lifecycle, cancellation);
    const auto intent = m_outbox.deletions.constFind(key);
    if (intent == m_outbox.deletions.cend())
        co_return;
    const std::optional<QUrl> audio = intent->audioURL;
    const std::shared_ptr<PublicEngineDriver> core = m_core;
    QCoro::Task<std::optional<QUrl>> checking =
        core->checkHostedDeletion(localRecordingID(key), audio, PublicEngineDriver::AudioOutside::refused, cancellation);
    co_await std::move(checking);
    throwUnlessCurrent(lifecycle, cancellation);
    m_audio->remove(key);
    try {
        QCoro::Task<QByteArray> deleting =
            request({QStringLiteral("recordings"), key}, "DELETE", std::nullopt, {}, std::nullopt, cancellation);
        co_await std::move(deleting);
    } catch (const CloudHTTPFailure &failure) {
        if (!alreadyDeleted(failure))
            throw;
    }
    throwUnlessCurrent(lifecycle, cancellation);
    QCoro::Task<void> removing = m_core->completeHostedDeletion(localRecordingID(key), audio, scope, cancellation);
    co_await std::move(removing);
    throwUnlessCurrent(lifecycle, cancellation);
    QCoro::Task<void> forgetting = m_outboxWrites.commit([key](Outbox &outbox) {
        outbox.deletions.remove(key);
        outbox.titles.remove(key);
    });
    co_await std::move(forgetting);
    ++m_archiveRevision;
    publishVisibleLibrary(scope);
}
