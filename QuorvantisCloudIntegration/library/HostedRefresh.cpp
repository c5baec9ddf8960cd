// SPDX-License-Identifier: GPL-3.0-or-later
// The hosted Library brought into step with the service: one refresh at a time, which every caller
// arriving while it runs awaits too, run stage by stage.
#include "HostedRecordingDriver.h"

#include "HostedIdentifier.h"
#include "HostedLibraryMerge.h"
#include "LibraryRefreshClassifier.h"
#include "RemotePaste.h"
#include "RemoteRecording.h"

#include <QuorvantisCloudIntegration/audio/HostedAudioCoordinator.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>
#include <QuorvantisProduct/session/SessionTask.h>

#include <exception>

using RefreshStage = LibraryRefreshDiagnostic::Stage;

QCoro::Task<void> HostedRecordingDriver::refresh(OperationScope scope, CancellationToken cancellation)
{
    if (m_transcriptionRetryInProgress)
        throw TranscriptionRetryError(TranscriptionRetryError::Kind::busy);
    enterCall(cancellation);
    if (!m_active)
        throw CancellationError();
    const std::shared_ptr<HostedRecordingDriver> keep = shared_from_this();
    if (m_refreshTask && !m_refreshTask->cancellation.isCancelled()) {
        QCoro::Task<void> joining = waitForRefresh(*m_refreshTask, std::move(cancellation));
        co_await std::move(joining);
        co_return;
    }

    // A stored refresh that was cancelled may still be winding down; this one replaces it.
    const QUuid id = QUuid::createUuid();
    const CancellationSource refreshCancellation;
    const SharedTask<void> task =
        launch(this, [driver = keep, context = m_lifecycle, scope = std::move(scope), token = refreshCancellation.token(),
                      ticket = std::make_shared<ProductWorkTicket>(m_terminationWork)] {
            return driver->refreshLibrary(context, scope, token);
        });
    m_refreshTask = RefreshTask{id, task, refreshCancellation};
    std::exception_ptr failure;
    try {
        QCoro::Task<void> waiting = waitForRefresh(*m_refreshTask, std::move(cancellation));
        co_await std::move(waiting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_refreshTask && m_refreshTask->id == id)
        m_refreshTask.reset();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> HostedRecordingDriver::waitForRefresh(RefreshTask refresh, CancellationToken cancellation)
{
    const std::shared_ptr<HostedRecordingDriver> keep = shared_from_this();
    ++m_refreshWaiterCount;
    std::exception_ptr failure;
    try {
        // A caller that stops waiting takes the refresh down for every waiter; it stops at once,
        // the others when the refresh has wound down.
        const CancellationRegistration sharing =
            cancellation.onCancel([shared = refresh.cancellation]() mutable { shared.cancel(); });
        const SharedTask<void> running = refresh.task;
        QCoro::Task<bool> waiting = unlessCancelled<bool>(
            [running]() -> QCoro::Task<bool> {
                co_await running;
                co_return true;
            },
            cancellation);
        co_await std::move(waiting);
        // Cancelled after the refresh succeeded, before this caller went on.
        cancellation.throwIfCancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    --m_refreshWaiterCount;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> HostedRecordingDriver::refreshLibrary(quint64 context, OperationScope scope, CancellationToken cancellation)
{
    const auto throwUnlessCurrent = [&] {
        cancellation.throwIfCancelled();
        if (!m_active || m_lifecycle != context)
            throw CancellationError();
    };
    throwUnlessCurrent();
    const std::shared_ptr<PublicEngineDriver> core = m_core;
    QCoro::Task<void> reading = refreshStage(RefreshStage::localRead, core->refresh(scope, cancellation), cancellation);
    co_await std::move(reading);
    throwUnlessCurrent();
    reportDroppedDeletions(scope);

    // Held until the merged Library is stored: a failed deletion does not stop the refresh.
    std::optional<LibraryRefreshFailure> deletionFailure;
    // The deletions pending now, in ascending key order; each keeps its own scope.
    const QList<QString> deletionKeys = m_outbox.deletions.keys();
    for (const QString &key : deletionKeys) {
        std::exception_ptr failure;
        try {
            QCoro::Task<void> deleting = resumeDeletion(key, scope.independentWork(), cancellation);
            co_await std::move(deleting);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        throwUnlessCurrent();
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError &) {
            throw;
        } catch (...) {
            deletionFailure = refreshFailure(failure, RefreshStage::deletionSync);
        }
    }

    m_audio->retry(scope);
    QCoro::Task<void> flushing = refreshStage(RefreshStage::outboxSync, flushOutbox(cancellation), cancellation);
    co_await std::move(flushing);

    const quint64 revision = m_archiveRevision;
    QCoro::Task<QList<RemoteRecording>> fetchingRecordings = refreshStage(
        RefreshStage::recordingsFetch, pages<RemoteRecording>(QStringLiteral("recordings"), QStringLiteral("recordings"), cancellation),
        cancellation);
    const QList<RemoteRecording> remoteRecordings = co_await std::move(fetchingRecordings);
    QCoro::Task<QList<RemotePaste>> fetchingReceipts = refreshStage(
        RefreshStage::pasteHistoryFetch, pages<RemotePaste>(QStringLiteral("paste-history"), QStringLiteral("receipts"), cancellation),
        cancellation);
    const QList<RemotePaste> remoteReceipts = co_await std::move(fetchingReceipts);
    throwUnlessCurrent();
    // A change made here while the lists were read would be lost to a merge of older lists.
    if (m_archiveRevision != revision) {
        if (deletionFailure)
            throw *deletionFailure;
        throw CancellationError();
    }

    const QList<QString> deletionList = m_outbox.deletions.keys();
    const QSet<QString> pendingDeletions(deletionList.cbegin(), deletionList.cend());
    const QList<RecordingItem> local = m_recordings;
    // The receipts the service does not have: refused, or queued after the flush took its list.
    QSet<QString> receiptsOnlyHere = m_outbox.refusedReceipts;
    for (const PasteReceipt &queued : std::as_const(m_outbox.receipts))
        receiptsOnlyHere.insert(HostedIdentifier::key(queued.id));
    const HostedLibraryMerge merged =
        HostedLibraryMerge::merged(local, m_receipts, spelledAsFirstSeen(remoteRecordings, local), remoteReceipts,
                                   pendingDeletions, audioOnlyHere(local), receiptsOnlyHere);
    // The merge's events, and the local lists coming back when its write fails, are this refresh's
    // own: no local change, nothing new to queue for the service.
    const auto asRemote = [this](const std::function<void()> &announce) {
        m_applyingRemote = true;
        try {
            announce();
        } catch (...) {
            m_applyingRemote = false;
            throw;
        }
        m_applyingRemote = false;
    };
    try {
        // Stored in memory at once; the file is written off the main thread.
        QCoro::Task<void> storing = core->replaceArchive(merged.recordings, merged.receipts, scope, asRemote);
        co_await std::move(storing);
    } catch (...) {
        throwStageFailure(std::current_exception(), RefreshStage::localPersistence, cancellation);
    }
    removeDroppedAudio(local, merged.recordings, pendingDeletions);
    // A refused receipt the history no longer holds (past its retention) is forgotten with the
    // outbox's next write.
    QSet<QString> receiptKeys;
    for (const PasteReceipt &receipt : m_receipts)
        receiptKeys.insert(HostedIdentifier::key(receipt.id));
    m_outbox.refusedReceipts.intersect(receiptKeys);
    if (deletionFailure)
        throw *deletionFailure;
}

QList<RemoteRecording> HostedRecordingDriver::spelledAsFirstSeen(QList<RemoteRecording> remote,
                                                                 const QList<RecordingItem> &local)
{
    for (const RecordingItem &item : local) {
        const QString key = HostedIdentifier::key(item.id);
        if (!m_recordingIdSpellings.contains(key))
            m_recordingIdSpellings.insert(key, item.id);
    }
    for (RemoteRecording &recording : remote) {
        const QString key = HostedIdentifier::key(recording.id);
        const auto first = m_recordingIdSpellings.constFind(key);
        if (first != m_recordingIdSpellings.cend())
            recording.id = *first;
        else
            m_recordingIdSpellings.insert(key, recording.id);
    }
    return remote;
}

QSet<QString> HostedRecordingDriver::audioOnlyHere(const QList<RecordingItem> &recordings) const
{
    QSet<QString> keys;
    for (const RecordingItem &item : recordings) {
        if (item.audioURL && item.audioURL->isLocalFile() && !m_audio->hasUploaded(item.id))
            keys.insert(HostedIdentifier::key(item.id));
    }
    return keys;
}

void HostedRecordingDriver::removeDroppedAudio(const QList<RecordingItem> &before, const QList<RecordingItem> &after,
                                               const QSet<QString> &pendingDeletions)
{
    QSet<QString> kept;
    for (const RecordingItem &item : after)
        kept.insert(HostedIdentifier::key(item.id));
    QSet<QString> dropped;
    QList<QUrl> audio;
    for (const RecordingItem &item : before) {
        const QString key = HostedIdentifier::key(item.id);
        // A pending deletion's audio goes with its deletion, once the service has confirmed it.
        if (kept.contains(key) || pendingDeletions.contains(key))
            continue;
        dropped.insert(key);
        if (item.audioURL)
            audio.append(*item.audioURL);
    }
    m_core->removeUnreferencedAudio(audio);
    m_audio->forgetUploads(dropped);
}
