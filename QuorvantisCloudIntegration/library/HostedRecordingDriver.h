// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedLibraryFiles.h"
#include "HostedOutboxDocument.h"
#include "HostedOutboxWrites.h"
#include "HostedPageReader.h"
#include "HostedTitleRefresh.h"
#include "Outbox.h"
#include "RemoteRecording.h"

#include <QuorvantisCloudIntegration/audio/CloudAudioClient.h>
#include <QuorvantisCloudIntegration/stream/HostedStreamingSession.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/DriverEvent.h>
#include <QuorvantisProduct/model/OperationScope.h>
#include <QuorvantisProduct/model/ProductPreferences.h>
#include <QuorvantisProduct/model/RecordingSessionDriver.h>
#include <QuorvantisProduct/model/TranscriptionRetryStatus.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class CloudHTTPSession;
class HostedAudioCoordinator;
class HostedTranscriptionRetrier;
class ProductWorkTicket;
class ProductWorkTracker;
class PublicEngineDriver;
class Scheduler;

// The session driver of hosted mode, one per hosted Library folder, on the main thread. It records
// through the local engine driver of the same folder, `core`, which keeps the capture, the local
// Library and its recovery, and adds what keeps that Library in step with the service: the outbox
// of changes not yet confirmed ("hosted-outbox.json"), the audio upload queue and playback cache
// (HostedAudioCoordinator) and transcription retries from saved audio (HostedTranscriptionRetrier).
// Recordings with a pending deletion are hidden from the session and their late transcripts
// ignored.
//
// Owned through std::shared_ptr (std::make_shared, never a QObject parent) and released on the
// main thread. The callbacks it installs on `core` and on the audio coordinator hold it weakly.
// Asynchronous work captures `lifecycle` and gives up with CancellationError once the driver is
// inactive or the counter has moved.
class HostedRecordingDriver : public QObject,
                              public RecordingSessionDriver,
                              public HostedPageReader,
                              public std::enable_shared_from_this<HostedRecordingDriver> {
    Q_OBJECT
public:
    using RenewalTokenProvider = HostedStreamingSession::RenewalTokenProvider;

    struct Configuration {
        // The local driver of the same Library folder; held strongly.
        std::shared_ptr<PublicEngineDriver> core;
        // As the preferences hold it; parsed by APIBase.
        QString apiBase;
        // The Library folder: the outbox, the retry journal, the audio queue and caches.
        QString stateDirectory;
        // A credential for every hosted request; asked once per use.
        TokenProvider tokenProvider;
        // The hosted transport's settings: the driver's own CloudHTTPSession for its requests and
        // the retrier's is made of them, and the audio coordinator makes its own.
        CloudAudioClient::Configuration transport;
        // Handed to the retrier for renewal inside a stream; may be empty.
        RenewalTokenProvider renewalTokenProvider {};
        // What `stateDirectory` holds for the driver, read beforehand off the main thread
        // (HostedLibraryFiles::read, which throws the failures of those reads).
        HostedLibraryFiles files {};
    };

    // Touches no file of `files`, which it starts from, nor the audio of its pending deletions,
    // checked as they were read. In this order, the first failure thrown with no driver left: the
    // API base, then every pending deletion of the outbox in `files` identified in `core`,
    // suppressed there and its queued and cached audio removed. A pending deletion that failed its
    // check (its recording's audio changed since) was dropped from the outbox in memory: its
    // recording is shown again, and the first refresh reports it. Last, the failure handler of
    // the audio coordinator and `core`'s event callback are installed. A removal that fails after
    // an earlier one has rewritten "audio-outbox.json" leaves that rewrite in place.
    explicit HostedRecordingDriver(Configuration configuration);
    ~HostedRecordingDriver() override;

    // Called by the application shell after construction and after every change of the
    // preferences; leaves `core`'s preferences to the shell. Makes the driver active, hands the
    // preferences to the audio coordinator (its error thrown first), then prunes the queued paste
    // receipts to the retention period (at least one day) and, without retainPasteText, empties the
    // text of those not yet submitted: a receipt whose submission has begun keeps the text its
    // admission was taken over until the service accepts it. Admissions of pruned receipts go too.
    // The outbox's write is handed over; a failed one is reported as a failure and changes nothing.
    void updatePreferences(const ProductPreferences &preferences);

    // The capture controls. start() refuses with TranscriptionRetryError busy while a retry runs,
    // takes consent to upload the capture's audio from the preferences (hosted mode with audio saved
    // across devices) and holds uploads back until the capture ends or fails to start.
    QCoro::Task<void> start(ProductPreferences preferences, OperationScope scope = {},
                            CancellationToken cancellation = {}) override;
    QCoro::Task<void> pause(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    QCoro::Task<void> resume(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    QCoro::Task<void> stop(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    // Withdraws the capture's upload consent; once `core` has discarded, uploads may run again.
    QCoro::Task<void> discard(OperationScope scope = {}, CancellationToken cancellation = {}) override;

    // Brings the local Library and the service's into step (HostedRefresh.cpp): `core` re-read,
    // the audio uploads restarted, the outbox flushed, both hosted lists read page by page, merged
    // and stored through `core`, then the audio of the recordings the merge dropped removed (a
    // recording whose audio is on this computer alone is never dropped). One refresh runs at a time, carrying its first caller's scope;
    // later callers join it, and any waiter's cancellation cancels it for all. Throws
    // TranscriptionRetryError busy during a retry (changing nothing), CancellationError once
    // retired, cancelled or when the Library changed here during the hosted reads, and otherwise
    // LibraryRefreshFailure naming the stage that failed.
    QCoro::Task<void> refresh(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    // The title exactly as given, after the recording's title poll is stopped: a recording the
    // service cannot have yet is renamed here and its title queued in the outbox (written first);
    // any other has the outbox flushed, the PATCH sent and then the local rename. Throws
    // TranscriptionRetryError busy during a retry, ProductError "This recording is pending
    // deletion." (also when the deletion is queued during the flush or the PATCH),
    // CancellationError once retired or cancelled, and the errors of `core`, the outbox write,
    // the flush and the request (HostedRename.cpp).
    QCoro::Task<void> rename(QString id, QString title, OperationScope scope = {},
                             CancellationToken cancellation = {}) override;
    // After the recording's title poll is stopped: a recording the service cannot have yet is
    // deleted here alone and its queued title dropped; any other has the outbox flushed, then its
    // deletion intent written to the outbox (hiding it from the Library) before its deletion task
    // runs through resumeDeletion; audio outside the Library's audio folder is left in place.
    // Throws TranscriptionRetryError busy during a retry,
    // ProductError "Finish pending deletions before deleting another recording." while
    // Outbox::maximumDeletions wait, CancellationError once retired or cancelled, and the errors of
    // `core`, the outbox write, the flush and the deletion task (HostedDeletion.cpp).
    QCoro::Task<void> deleteRecording(QString id, OperationScope scope = {},
                                      CancellationToken cancellation = {}) override;
    // After the outbox is flushed, DELETE "paste-history/" with `id` as given (not for a receipt
    // the service refused, which it never had), then the queued receipt of its key, its admission
    // and its refusal leave the outbox (written), then `core` deletes the receipt under the
    // identifier its history keeps. The request's and `core`'s errors are
    // thrown as they are (HostedPasteHistoryEdits.cpp).
    QCoro::Task<void> deletePasteReceipt(QString id, OperationScope scope = {},
                                         CancellationToken cancellation = {}) override;
    // The same for the whole history: DELETE "paste-history", then every queued receipt and
    // admission dropped (titles and deletions stay), then `core`'s history cleared.
    QCoro::Task<void> clearPasteHistory(OperationScope scope = {}, CancellationToken cancellation = {}) override;

    bool supportsRemotePlayback() const override { return true; }
    // ProductError "This recording is pending deletion." for a recording whose deletion waits;
    // its local file when that exists; otherwise, while active, the coordinator's verified cached
    // copy (downloaded when needed); once retired, CancellationError.
    QCoro::Task<QUrl> playbackURL(RecordingItem recording, OperationScope scope = {},
                                  CancellationToken cancellation = {}) override;

    // Retires the driver: inactive, `lifecycle` raised, uploads and downloads stopped, its outbox
    // sync and flush, its refresh, its deletion tasks and its title polls cancelled, the retrier's
    // stream cancelled, then `core` retired.
    void cancelBackgroundWork() override;

    bool hasUnsavedRecordings() const override;
    bool hasUnresolvedCapture() const override;
    QCoro::Task<void> retryCaptureSaving(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    QCoro::Task<void> discardCaptureRecovery(OperationScope scope = {}, CancellationToken cancellation = {}) override;

    // Transcription retries through the service (HostedTranscriptionRetry.cpp). Both refuse with
    // TranscriptionRetryError busy while inactive, while another retry or a refresh runs, while
    // any deletion runs or for a recording whose deletion waits; they stop the recording's title
    // poll and hold a ticket of `terminationWork` until they end. `core` checks and stores the
    // text the retrier returns, unless the driver was retired meanwhile (CancellationError). After
    // success the journal records the result as applied; its write error is thrown once the retry
    // has ended.
    bool supportsTranscriptionRetry() const override { return true; }
    std::optional<TranscriptionRetryEvidence> transcriptionRetryEvidence() const override;
    QCoro::Task<void> retryTranscription(QString id, ProductPreferences preferences, OperationScope scope = {},
                                         CancellationToken cancellation = {}) override;
    QCoro::Task<void> retranscribe(QString id, ProductPreferences preferences, OperationScope scope = {},
                                   CancellationToken cancellation = {}) override;

    // The application is asked to quit: `core` limits its waits, and the audio upload under way
    // stops, its recording left queued for the next launch (HostedAudioCoordinator::stopForQuit).
    void limitWaitsForApplicationTermination() override;
    // Ready when neither this driver's nor the audio coordinator's work tracker holds a ticket and
    // `core` is ready.
    bool isReadyForApplicationTermination() const override;
    static constexpr std::chrono::seconds kWritesLimitAtQuit{2};
    // ProductUpdateError busy unless ready; then the title polls end, `core` prepares, and the
    // writes of the audio upload queue and of the outbox get up to kWritesLimitAtQuit, together,
    // to reach their files. Past it the quit goes on, logged: the disk is not answering, and the
    // Library's own write waits behind the outbox's. A failed audio write lets the quit go on, since
    // a recording whose upload is not on record keeps its audio on this computer; so does a failed
    // outbox write whose callers were told. Paste receipts whose queueing failed are written again
    // first, and a failure then throws it: their transcripts would never reach the service.
    QCoro::Task<void> prepareForApplicationTermination(OperationScope scope = {},
                                                       CancellationToken cancellation = {}) override;

    PublicEngineDriver &core() const { return *m_core; }
    HostedAudioCoordinator &audio() const { return *m_audio; }
    HostedTranscriptionRetrier &transcriptionRetrier() const { return *m_transcriptionRetrier; }
    // The outbox file; its beforeOutboxDirectorySync hook is the driver's. Each write copies it,
    // hook and writer, and runs on the background writes' thread.
    HostedOutboxDocument &outboxDocument() { return m_outboxDocument; }
    const Outbox &outbox() const { return m_outbox; }
    const std::shared_ptr<ProductWorkTracker> &terminationWork() const { return m_terminationWork; }

    // HostedLibraryRequester.
    const APIBase &api() const override { return m_api; }
    const TokenProvider &token() const override { return m_token; }
    CloudHTTPSession &transport() override { return *m_transport; }
    bool active() const override { return m_active; }
    quint64 lifecycle() const override { return m_lifecycle; }

private:
    friend struct HostedRecordingDriverAccess; // the tests' view of the state below

    // Every event of `core`, while active (HostedDriverEvents.cpp).
    void receive(const DriverEvent &event);
    void receiveSaved(const DriverEvent::Saved &saved, const OperationScope &scope);
    void receivePasteHistory(const DriverEvent::PasteHistory &history, const OperationScope &scope);
    void receiveLibrary(const DriverEvent::Library &library);
    // Queues the receipts of `history` not seen before, replacing a queued one of the same key,
    // and hands over the outbox's write, whose future it returns. `core` hands over the history of
    // new pastes before it writes it, and its write waits for this one; every history it sends
    // afterwards passes here again.
    QFuture<void> queueNewReceipts(const QList<PasteReceipt> &history, const OperationScope &scope);
    // The Library as last received from `core` without the recordings whose deletion is pending.
    void publishVisibleLibrary(const OperationScope &scope);
    bool hasPendingDeletion(const QString &id) const;
    // The identifier under which the local Library keeps the recording of `id`'s key; `id` itself
    // when none does.
    QString localRecordingID(const QString &id) const;

    // The recording `id` as a notice names it: its title in quotes, or "a recording" when the
    // Library does not hold it.
    QString recordingName(const QString &id) const;
    // Sends the notices of the pending deletions dropped at construction, once.
    void reportDroppedDeletions(const OperationScope &scope);

    // Hands over the write of the outbox with `change`, kept on failure, and once it is written
    // starts the background sync unless one runs; a failed write is reported and starts nothing
    // (HostedOutboxSync.cpp). Returns the write's future (HostedOutboxWrites::hand).
    QFuture<void> saveOutboxAndSchedule(const OperationScope &scope, const HostedOutboxWrites::Change &change = {});
    // The rest of saveOutboxAndSchedule, once `writing` ends.
    static QCoro::Task<void> scheduleWhenWritten(QPointer<HostedRecordingDriver> driver, QCoro::Task<void> writing,
                                                 OperationScope scope);
    // The sync task's body, holding `ticket` until it ends.
    static QCoro::Task<void> runSync(QPointer<HostedRecordingDriver> driver, CancellationToken cancellation,
                                     OperationScope scope, std::shared_ptr<ProductWorkTicket> ticket);
    // Every way to the service goes through here: one drain at a time, which a caller arriving
    // while it runs awaits too. A caller's cancellation only stops that caller waiting; the drain
    // ends early only through cancelBackgroundWork().
    QCoro::Task<void> flushOutbox(CancellationToken cancellation = {});
    // The flush task's body: holds the driver and `ticket` until the drain ends, then lets the
    // next flush start.
    static QCoro::Task<void> runFlush(std::shared_ptr<HostedRecordingDriver> driver, CancellationToken cancellation,
                                      std::shared_ptr<ProductWorkTicket> ticket);
    // Sends the queued titles (PATCH), then the queued paste receipts (POST), each admitted and
    // written before it leaves, and removes what the service accepted. An item the service refuses
    // for good (CloudHTTPFailure::refusedForGood) leaves too, reported as a failure event that
    // names it. Any other error ends the drain, leaving that item and the later ones queued
    // (HostedOutboxDrain.cpp).
    QCoro::Task<void> drainOutbox(CancellationToken cancellation);
    QCoro::Task<void> drainTitles(CancellationToken cancellation);
    QCoro::Task<void> drainReceipts(CancellationToken cancellation);
    // Reports a failed write of the outbox that no caller awaits.
    static QCoro::Task<void> reportUnwritten(QPointer<HostedRecordingDriver> driver, QCoro::Task<void> writing);

    // Polls the service for the title it generates for a recording just saved, unless its
    // transcription is not complete or a title chosen here waits to be sent (HostedTitlePolls.cpp).
    void scheduleTitleRefresh(const RecordingItem &saved);
    // One attempt of the poll of `saved`, scheduled under `lifecycle`: true ends the poll.
    static QCoro::Task<bool> refreshGeneratedTitle(QPointer<HostedRecordingDriver> driver, quint64 lifecycle,
                                                   RecordingItem saved, CancellationToken cancellation);
    // Whether `saved` still stands in the Library as it was saved, with no deletion or title of
    // this computer queued for it.
    bool awaitsGeneratedTitle(const RecordingItem &saved) const;

    // What retryTranscription and retranscribe share, and the recognizer it gives `core`: the
    // retrier's text, dropped with CancellationError once the driver was retired after `lifecycle`.
    QCoro::Task<void> transcribeSavedAudio(QString id, ProductPreferences preferences, TranscriptionRetryIntent intent,
                                           OperationScope scope, CancellationToken cancellation);
    static QCoro::Task<QString> recognizeSavedAudio(QPointer<HostedRecordingDriver> driver, quint64 lifecycle,
                                                    RecordingItem entry, ProductPreferences preferences,
                                                    TranscriptionRetryIntent intent, CancellationToken cancellation);

    // Hosted deletions (HostedDeletion.cpp).
    // Runs the deletion task of `id`'s key, or joins the one running: the intent recorded in the
    // outbox is checked in `core`, the key's audio uploads and cache dropped, DELETE sent (404 and
    // 410 count as deleted), then the local entry and audio removed and the intent dropped. Nothing
    // to do without an intent. A waiter's token only ends its own wait; cancelBackgroundWork() ends
    // the task. Failures read "Recording deletion is pending. Reopen the library to retry. " and
    // the cause's sentence, the cause nested in the error, the intent kept; once stale,
    // CancellationError.
    QCoro::Task<void> resumeDeletion(QString id, OperationScope scope = {}, CancellationToken cancellation = {});
    // Records the deletion of `key` after the checks in `core`: once the outbox holding it is
    // written, the recording's late results suppressed and the Library published without it.
    QCoro::Task<void> recordDeletionIntent(QString key, OperationScope scope);
    // The task's body, holding the driver and `ticket`; removes its own entry of m_deletionTasks.
    static QCoro::Task<void> runDeletion(std::shared_ptr<HostedRecordingDriver> driver, QString key, QUuid generation,
                                         quint64 lifecycle, OperationScope scope, CancellationToken cancellation,
                                         std::shared_ptr<ProductWorkTicket> ticket);
    QCoro::Task<void> completeDeletion(QString key, quint64 lifecycle, OperationScope scope,
                                       CancellationToken cancellation);
    // CancellationError once `cancellation` fired, the driver is inactive or `lifecycle` moved.
    void throwUnlessCurrent(quint64 lifecycle, const CancellationToken &cancellation) const;
    // The opening of an edit of recording `key` (a rename or a deletion): the title poll stopped,
    // refused busy during a transcription retry, a cancellation once inactive. Returns the lifecycle
    // the edit belongs to.
    quint64 beginRecordingEdit(const QString &key, const CancellationToken &cancellation);
    // Awaits `shared`; `cancellation` ends this wait alone.
    static QCoro::Task<void> join(SharedTask<void> shared, CancellationToken cancellation);

    // After a failed start or a discard: lets uploads run again if the start closed the gate.
    void reopenCaptureGate();

    // The one refresh while it runs (HostedRefresh.cpp): `id` tells its creator whether it is
    // still the stored one.
    struct RefreshTask {
        QUuid id;
        SharedTask<void> task;
        CancellationSource cancellation;
    };
    // Waits for `refresh` on behalf of one caller. A caller cancelled while it waits cancels the
    // refresh for every waiter; one cancelled after the refresh succeeded fails alone.
    QCoro::Task<void> waitForRefresh(RefreshTask refresh, CancellationToken cancellation);
    // The stages in order, for the refresh begun when `lifecycle` was `context`.
    QCoro::Task<void> refreshLibrary(quint64 context, OperationScope scope, CancellationToken cancellation);
    // The keys of `recordings` whose audio is on this computer alone: a local file whose upload the
    // service has not confirmed. A listing that omits them does not drop them.
    QSet<QString> audioOnlyHere(const QList<RecordingItem> &recordings) const;
    // `remote` with each id spelled as the Library first spelled it, the spellings of `local`
    // remembered first: a recording a listing omitted and a later one lists again in another
    // letter case keeps the id its clients know it by.
    QList<RemoteRecording> spelledAsFirstSeen(QList<RemoteRecording> remote, const QList<RecordingItem> &local);
    // After a merge is stored: the audio of the recordings of `before` it dropped (pending
    // deletions aside) is removed, and their confirmed uploads forgotten.
    void removeDroppedAudio(const QList<RecordingItem> &before, const QList<RecordingItem> &after,
                            const QSet<QString> &pendingDeletions);

    const std::shared_ptr<ProductWorkTracker> m_terminationWork;
    const std::shared_ptr<PublicEngineDriver> m_core;
    Scheduler &m_scheduler;
    const APIBase m_api;
    const TokenProvider m_token;
    const std::unique_ptr<CloudHTTPSession> m_transport;
    const std::unique_ptr<HostedTranscriptionRetrier> m_transcriptionRetrier;
    bool m_transcriptionRetryInProgress = false;
    const std::unique_ptr<HostedAudioCoordinator> m_audio;
    bool m_captureAudioConsent = false;
    bool m_active = true;
    quint64 m_lifecycle = 0;
    HostedOutboxDocument m_outboxDocument;
    QList<RecordingItem> m_recordings;
    QList<PasteReceipt> m_receipts;
    // The keys of the paste receipts seen so far: those `core` held at construction, then those of
    // its latest history and those it is about to store. A receipt not among them is new here.
    QSet<QString> m_knownReceiptIDs;
    // By key: the id of each recording as the Library first spelled it.
    QHash<QString, QString> m_recordingIdSpellings;
    bool m_applyingRemote = false;
    quint64 m_archiveRevision = 0;
    // The background outbox sync while it runs, and its cancellation. Held as optional: a launched
    // task's future is not valid until its body has begun.
    std::optional<SharedTask<void>> m_syncTask;
    std::optional<CancellationSource> m_syncCancellation;
    // The background sync told the user that changes wait to sync, and no flush has sent them since.
    bool m_reportedSyncWaiting = false;
    // The one flush while it runs, and its cancellation.
    std::optional<SharedTask<void>> m_flushTask;
    std::optional<CancellationSource> m_flushCancellation;
    std::optional<RefreshTask> m_refreshTask;
    qint64 m_refreshWaiterCount = 0;
    Outbox m_outbox;
    HostedOutboxWrites m_outboxWrites{m_outbox, m_outboxDocument};
    // The notices of the pending deletions dropped at construction, until a refresh sends them.
    QStringList m_droppedDeletions;
    HostedTitleRefresh m_titleRefresh;
    // The running deletion tasks by key, each with the generation of the call that started it and
    // the source cancelBackgroundWork() fires.
    struct DeletionTask {
        QUuid generation;
        SharedTask<void> task;
        CancellationSource cancellation;
    };
    QMap<QString, DeletionTask> m_deletionTasks;
};
