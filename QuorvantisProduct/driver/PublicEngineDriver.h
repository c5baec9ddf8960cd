// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LibraryArchive.h"
#include "LibraryWriter.h"

#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisLib/engine/RecordingEngineHome.h>
#include <QuorvantisLib/engine/RecordingEngineControls.h>
#include <QuorvantisLib/engine/RecordingEngineOperations.h>
#include <QuorvantisLib/target/RecordingPasteTarget.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>
#include <QuorvantisProduct/capture/CapturePreservingProvider.h>
#include <QuorvantisProduct/journal/CaptureJournal.h>
#include <QuorvantisProduct/model/DriverEvent.h>
#include <QuorvantisProduct/model/LiveTranscriptionState.h>
#include <QuorvantisProduct/model/OperationScope.h>
#include <QuorvantisProduct/model/ProductPreferences.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>
#include <QuorvantisProduct/model/RecordingSessionDriver.h>
#include <QuorvantisProduct/model/SessionSnapshot.h>
#include <QuorvantisProduct/model/TranscriptionRetryStatus.h>

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CaptureStartLimit;
class PreparingProvider;

// The session driver for local recording, one per Library folder, on the main thread. It keeps
// the folder's Library (its entries and paste history) in memory and in library.json, makes one
// recording engine per capture, and tells the session everything through `onEvent`.
//
// An edit changes the Library in memory at once, so that a write handed over meanwhile holds it
// too, and the file is written on the writer's thread: the main thread never waits on the
// Library's disk. The edit answers once the file holds it; when the write fails, what the edit
// changed comes back (unless it changed again meanwhile) and the failure is reported. A finished
// transcription keeps its entry, unsaved, instead: the session hears of it once the file holds it,
// or that saving it failed; so does a capture's entry closed as interrupted or failed. Every write
// goes through the driver's LibraryWriter, in order after the writes of the folder's earlier
// drivers, which the driver never waits for. Stale work is recognised by identity: `lifecycle` and
// `preparationID` are replaced on every new capture and on deactivation.
//
// Owned through std::shared_ptr (std::make_shared, never a QObject parent), and released last on
// the main thread: a running recovery pass keeps the driver alive until it ends. Work on other
// threads holds it only weakly and hops to the main thread before it takes a strong reference.
class PublicEngineDriver : public QObject,
                           public RecordingSessionDriver,
                           public std::enable_shared_from_this<PublicEngineDriver> {
    Q_OBJECT
public:
    using ProviderFactory =
        std::function<std::shared_ptr<RecordingTranscriptionProvider>(const ProductPreferences &preferences)>;
    using PasteTargetSnapshot = std::function<std::optional<RecordingPasteTarget>()>;
    using StationSnapshot = std::function<std::optional<QString>()>;
    // Makes a capture's engine in its home, opened beforehand: it must not touch the disk.
    using EngineFactory = std::function<std::unique_ptr<RecordingEngineControls>(
        const RecordingEngineHome &home, std::shared_ptr<RecordingTranscriptionProvider> provider)>;

    // What the status detail of a requested paste is decided from.
    struct PasteDetailRequest {
        RecordingPhase phase;
        std::optional<QString> captureID;
        QList<TranscriptionResult> transcripts;   // the engine's, newest first
        QList<RecentPaste> pastes;   // the engine's, newest first
        QSet<QUuid> transcriptsAtStart;
        QSet<QUuid> pastesAtStart;
    };

    struct Configuration {
        QString stateDirectory;   // the Library folder
        std::optional<QString> originDirectory;   // holds origin-device-id; none: the Library folder
        PasteTargetSnapshot pasteTargetSnapshot;
        StationSnapshot stationSnapshot;   // none: this computer's station label
        ProviderFactory providerFactory;
        // What the default engine factory builds every engine with.
        RecordingEngineOperations engineOperations;
        Scheduler *scheduler = nullptr;   // required; its clock also dates the paste history
    };

    // Reads the Library of the folder, once the writes handed over for it (an earlier driver's)
    // have ended, on the calling thread: no library.json gives an empty Library and creates
    // nothing; a file that cannot be read or decoded throws and is left as it is. An entry stored
    // pending was cut off by a crash and is held as interrupted until the next write. Sends
    // nothing.
    explicit PublicEngineDriver(Configuration configuration);
    // The same over the folder's Library as read beforehand (an empty one for no file), which a
    // launch does off the main thread (prepareLibraryInBackground): the file is not read again.
    PublicEngineDriver(Configuration configuration, LibraryArchive library);
    ~PublicEngineDriver() override;

    // What a launch or a change of Library does off the main thread before it makes the driver
    // of a Library folder: the Library read as the one-argument constructor reads it, after the
    // writes of the folder's retired drivers, with the paste retention of
    // `preferences` at `now` applied as updatePreferences() applies it, the Library written first
    // when that changed it; a driver made over it with those preferences writes nothing more.
    // Throws what the read or the write throws; the file then stays as it was.
    static LibraryArchive preparedLibrary(const QString &directory, const ProductPreferences &preferences,
                                          ReferenceDate now);
    // preparedLibrary() on a thread of its own; the future (awaited through SharedTask) carries the
    // same Library, or the same error.
    static QFuture<LibraryArchive> prepareLibraryInBackground(const QString &directory,
                                                              const ProductPreferences &preferences, ReferenceDate now);
    // That thread, which prepares one Library at a time, for a caller that reads what lies beside
    // the Library in the same step.
    static BlockingPool &libraryPreparations();

    // The capture controls (CaptureControls.cpp).
    // Begins a capture: refuses while an earlier one is unsettled, recovers earlier journals,
    // journals the new capture, wraps the provider so its audio is retained, and starts a fresh
    // engine. Returns once the engine was told to start; a start overtaken by a discard,
    // deactivation or `cancellation` ends with CancellationError.
    QCoro::Task<void> start(ProductPreferences preferences, OperationScope scope = {},
                            CancellationToken cancellation = {}) override;
    // Toggle the engine's pause while it records; otherwise nothing.
    QCoro::Task<void> pause(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    QCoro::Task<void> resume(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    // Stops the capture so it is transcribed and pasted into the application in front now, with
    // that application's submit key. During preparation a stop is a discard.
    QCoro::Task<void> stop(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    // Abandons the capture: its journal is discarded unless the engine is already transcribing,
    // and its pending entry, if any, is marked interrupted.
    QCoro::Task<void> discard(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    // The key pressed after a verified paste into the application `bundleIdentifier`.
    static std::optional<RecordingSubmitKey> submitKey(const std::optional<QString> &bundleIdentifier,
                                                       const ProductPreferences &preferences);

    // Library edits (LibraryEdits.cpp).
    // Recovers the journals left behind (not the live capture's), then sends the Library and the
    // paste history. Refused with TranscriptionRetryError busy while a transcription retry runs;
    // CancellationError on an inactive driver.
    QCoro::Task<void> refresh(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    // Stores the title as given (the session has validated it) and drops the entry's automatic
    // title mark; sends nothing. Refused while a transcription retry runs; an unknown id is a
    // ProductError.
    QCoro::Task<void> rename(QString id, QString title, OperationScope scope = {},
                             CancellationToken cancellation = {}) override;
    // Drops the journals kept for `id`, then removes its audio (only inside the audio folder) and
    // entry and sends the Library; an unknown id changes nothing. ProductUpdateError busy while a
    // capture resolution or a retry runs; refused while the engine still finishes that capture.
    QCoro::Task<void> deleteRecording(QString id, OperationScope scope = {},
                                      CancellationToken cancellation = {}) override;

    // Paste-history edits (PasteHistoryEdits.cpp): the history changes in memory at once and the
    // file is written, even when nothing changes; once it holds the change the whole history is
    // sent, and a failed write puts the receipts back and throws.
    QCoro::Task<void> deletePasteReceipt(QString id, OperationScope scope = {},
                                         CancellationToken cancellation = {}) override;
    // Also empties the engine's recent pastes.
    QCoro::Task<void> clearPasteHistory(OperationScope scope = {}, CancellationToken cancellation = {}) override;

    // Transcription retry (TranscriptionRetry.cpp). One retry runs at a time; while it runs, other
    // Library work and quitting wait for it.
    // Gives the new text of a recording, handed the entry as it was when the retry began.
    using Recognizer = std::function<QCoro::Task<QString>(RecordingItem entry, CancellationToken cancellation)>;
    // Transcribes a saved failed or interrupted recording again with a fresh local provider session.
    QCoro::Task<void> retryTranscription(QString id, ProductPreferences preferences, OperationScope scope = {},
                                         CancellationToken cancellation = {}) override;
    // Replaces the text of a complete recording the same way.
    QCoro::Task<void> retranscribe(QString id, ProductPreferences preferences, OperationScope scope = {},
                                   CancellationToken cancellation = {}) override;
    // What both modes share: admits the entry for `intent`, fingerprints its audio, awaits
    // `recognize`, proves that neither the driver, the entry nor its audio changed meanwhile, then
    // stores the text (keeping a different old one in previousTranscripts) and sends the Library.
    // Errors are TranscriptionRetryError, the path check's, or the recognizer's, unchanged.
    QCoro::Task<void> recoverTranscription(QString id, TranscriptionRetryIntent intent, Recognizer recognize,
                                           OperationScope scope = {}, CancellationToken cancellation = {});
    // The audio of the first entry with that id, if it has any.
    std::optional<QUrl> capturedAudioURL(const QString &id) const;

    // Hosted Library hooks (HostedDeletionHooks.cpp).
    // The id of the first entry that is `id`, as text or as the same UUID in either letter case;
    // nothing when none is. Several entries of one recording (a Library that holds it twice) are
    // still that recording.
    std::optional<QString> existingHostedRecordingID(const QString &id) const;
    // The same among `recordings`, callable from any thread.
    static std::optional<QString> existingHostedRecordingIDIn(const QList<RecordingItem> &recordings, const QString &id);
    // From now on a transcript, a clean-up text or a retry for `id` (taken literally) is dropped.
    void suppressHostedEnhancement(const QString &id);
    // The service confirmed the deletion: after the path check (checkHostedDeletion), drops the journals kept for `id`,
    // then removes its audio and entry and sends the Library; audio of the entry that lies outside
    // the audio folder is left in place, which the log says. ProductUpdateError busy while a
    // capture resolution or a retry runs; CancellationError when the driver is inactive or was
    // restarted meanwhile, with entry and audio kept.
    QCoro::Task<void> completeHostedDeletion(QString id, std::optional<QUrl> audioURL, OperationScope scope = {},
                                             CancellationToken cancellation = {});

    // Whether a deletion that removes audio outside the Library's audio folder is refused, or
    // leaves that audio out and removes none.
    enum class AudioOutside { refused, leftOut };
    // The check of a hosted deletion of `id` removing `audioURL`, the audio of its entry being
    // `entryAudio`; returns the audio the deletion removes. Safe when `id` is a UUID, the entry (if
    // any, with audio) has this audio, and the file lies inside the Library's audio folder
    // (isLibraryAudioOf) and is a regular file or missing. Otherwise a ProductError saying which,
    // or the FileError of a file call that failed. No audio (a deletion that removes no file) also
    // matches an entry whose audio lies outside the audio folder (a Library folder that moved):
    // that file is left where it is. Makes file calls; callable from any thread.
    static std::optional<QUrl> checkHostedDeletionOf(const QString &directory, const QString &id,
                                                     const std::optional<QUrl> &entryAudio,
                                                     const std::optional<QUrl> &audioURL, AudioOutside outside);
    // The same for the entry of `id` in this Library, made on the thread of the Library's audio
    // calls (library_audio_calls): library_audio_calls::notAnswering() when its disk does not
    // answer within the limit.
    QCoro::Task<std::optional<QUrl>> checkHostedDeletion(QString id, std::optional<QUrl> audioURL, AudioOutside outside,
                                                         CancellationToken cancellation = {});
    // Its part about `id` and its entry, for an entry whose audio is `audioURL`: reads memory alone.
    void validateDeletionEntry(const QString &id, const QUrl &audioURL) const;
    // Its file part, for the Library in `directory`, callable from any thread.
    static void validateDeletableAudio(const QString &directory, const QUrl &audioURL);
    // Whether `audioURL` names a file inside the audio folder of the Library in `directory`,
    // reached without a link that leads elsewhere: the only audio a deletion may remove. Throws
    // FileError past 40 link hops. Makes file calls; callable from any thread.
    static bool isLibraryAudioOf(const QString &directory, const QUrl &audioURL);
    // Handed the paste history that holds new pastes before library.json is written with it, so
    // that a hosted Library queues them for the service first: a process that ends between the
    // two writes leaves them queued rather than known here and never sent. The hook returns the
    // future of its own write, which the Library's write waits for on its thread, however it ends;
    // it must end without the main thread.
    using NewPastesHook = std::function<QFuture<void>(const QList<PasteReceipt> &history)>;
    void setBeforeNewPastesStored(NewPastesHook hook) { m_beforeNewPastesStored = std::move(hook); }

    // Capture resolution (CaptureResolution.cpp). Both actions do nothing without an unresolved
    // capture and refuse with ProductUpdateError busy while other work runs.
    // Saves the unresolved capture again: when its entry and audio are already saved, makes them
    // durable and drops the journal; otherwise recovers the journal's audio into the Library.
    // Sends the Library. On any failure the journal keeps its data for another try.
    QCoro::Task<void> retryCaptureSaving(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    // Discards what the unresolved capture's journal holds; saved Library audio stays. Sends the
    // Library.
    QCoro::Task<void> discardCaptureRecovery(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    // ProductUpdateError busy unless the driver is active and idle: no resolution, no open work,
    // no engine that cannot start, no capture being prepared or discarded, no recovery pass.
    void requireCaptureResolutionReady() const;
    // The path check of the pair, then whether the file is there, examined without following a
    // link; a status call that fails other than for a missing file is a ProductError. Made on the
    // thread of the Library's audio calls, within their limit.
    QCoro::Task<bool> savedCaptureAudioExists(QUrl audioURL, QString id) const;
    // Examines a path without following a link: 0, or the errno of its failure.
    using PathStatus = std::function<int(const QString &path)>;
    void setPathStatus(PathStatus status) { m_pathStatus = std::move(status); }

    const QList<RecordingItem> &recordings() const { return m_recordings; }
    const QList<PasteReceipt> &receipts() const { return m_receipts; }
    const ProductPreferences &preferences() const { return m_preferences; }
    const QHash<QString, QString> &pendingEnhancements() const { return m_pendingEnhancements; }
    bool isActive() const { return m_active; }
    // The current capture generation: every callback of a capture carries the one it began in.
    const QUuid &lifecycle() const { return m_lifecycle; }
    ProductWorkTracker &terminationWork() { return *m_terminationWork; }
    void setEngineFactory(EngineFactory factory) { m_engineFactory = std::move(factory); }

    // Stores the preferences (for good), makes the driver active again and applies their paste
    // retention: a changed history is announced at once and written on the writer's thread; when
    // that write fails, the history comes back (unless it changed meanwhile) and the write's error
    // is sent as a failure event.
    void updatePreferences(const ProductPreferences &preferences, const OperationScope &scope = {});

    // How the hosted sync has its replacement's events sent: it calls `announce` at once, and tells
    // apart what it receives meanwhile as its own.
    using Announcing = std::function<void(const std::function<void()> &announce)>;
    // The hosted Library's sync: replaces both lists as given (receipts after retention) and
    // announces the Library, then the history, before it returns; the file is written on the
    // writer's thread, and the task returned ends once it holds them. When that write fails, each
    // list comes back (unless it changed meanwhile) and is announced again, and the task ends with
    // the write's error. Refused at once, with nothing changed, while anything local is unsaved or
    // unresolved.
    QCoro::Task<void> replaceArchive(const QList<RecordingItem> &recordings, const QList<PasteReceipt> &receipts,
                                     const OperationScope &scope = {}, const Announcing &announcing = {});
    // Deletes the audio files of `audio` that no entry references any longer and that lie inside
    // the Library's audio folder (links resolved); anything else is left alone. A file that cannot
    // be deleted is logged and left. The files go behind the call, on the thread of the Library's
    // audio calls: nobody waits for them.
    void removeUnreferencedAudio(const QList<QUrl> &audio);

    // A cleaned-up text for a capture: replaces the transcript of its complete entry, keeping the
    // first transcript as the raw text, or waits for the entry to be saved. Announced at once and
    // written on the writer's thread; a failed write brings the old entry back (unless it changed
    // meanwhile) and is reported as a failure event.
    void applyEnhancement(const QString &captureID, const QString &text);

    bool hasUnsavedRecordings() const override;
    bool hasUnresolvedCapture() const override;
    bool supportsTranscriptionRetry() const override { return true; }
    bool isReadyForApplicationTermination() const override;
    // The checks of the latest capture's recognizer and model get PreparingProvider's limit for a
    // quit, and a start still preparing CaptureStartLimit's.
    void limitWaitsForApplicationTermination() override;
    // How long a quit waits for the Library file to hold the capture closed last.
    static constexpr std::chrono::seconds kCaptureClosingLimitWhileQuitting{5};
    // Refuses with ProductUpdateError busy unless ready; then waits for the journal's writes, the
    // newest transcript's announcement and, for kCaptureClosingLimitWhileQuitting at most, the
    // write of the capture closed last (past that the quit goes on: the file holds its entry as
    // pending, read as interrupted by the next launch).
    QCoro::Task<void> prepareForApplicationTermination(OperationScope scope = {},
                                                       CancellationToken cancellation = {}) override;

    // "Paste requested — confirmation unavailable." while finalizing a capture whose newest new
    // paste of its new transcription could be neither confirmed nor refuted; else nothing.
    static std::optional<QString> requestedPasteDetail(const PasteDetailRequest &request);

    // Makes the engine of a new capture, resets the per-capture state and subscribes to the
    // engine's changes for the current lifecycle.
    void installEngine(const RecordingEngineHome &home, std::shared_ptr<RecordingTranscriptionProvider> provider,
                       const ProductPreferences &preferences);

    // Reads the engine and tells the session: the snapshot, engine failures once each, every
    // transcription it finished (saved into the Library) and every paste it made (as receipts).
    void publishEngineState();
    // Acts on what reaches the engine's capture: a stream that stopped ends the capture and says
    // so; input that is only silence is told while it lasts.
    void followCaptureInput();
    // After the current capture's recording was saved again or its retry went through: the
    // engine's failure is over. The recorder shows the engine ready again and the session is told
    // its sentence no longer holds.
    void answerCaptureFailure(const OperationScope &scope);

    // Saves a finished transcription as its Library entry, filling the entry retained for its
    // capture; a failed write keeps the entry unsaved in memory and is reported. The entry is in
    // the Library at once; the file is written off the main thread, and the saved event (after the
    // failure, if any) follows once it is.
    void saveTranscript(const TranscriptionResult &result, double duration);

    // Turns the capture journals left in the Library folder into Library entries (see
    // CaptureRecoveryPass). One pass runs at a time: a call made while one runs waits for it and
    // shares its outcome, and its own arguments are not used. `resolving` is the current capture's
    // journal when the user saves it again; it is discarded instead of retired. The pass's events
    // carry `scope`. Throws CancellationError when the driver is inactive or stops being current.
    QCoro::Task<void> recoverCaptures(std::shared_ptr<CaptureJournal> resolving, OperationScope scope = {});

    // Whether work of the capture generation `generation` may still save capture `id`: throws
    // CancellationError when the driver is inactive or in another generation, or `cancellation`
    // is cancelled, and ProductError when the recording is pending deletion.
    void validateCaptureSavingContext(const QUuid &generation, const QString &id,
                                      const CancellationToken &cancellation = {}) const;

    // Removes, when it lies in the Library's audio folder, the audio file of the entry `id` on a
    // worker thread, then the entry; once the file holds that, the id is marked deleted and the
    // Library announced. A failed write puts the entry back and throws its error, or
    // ProductError when the audio was already deleted.
    QCoro::Task<void> removeLocalRecording(QString id, std::optional<QUrl> audioURL, OperationScope scope = {});

    // Retiring the driver: closes the capture in flight as interrupted, deactivates the driver,
    // makes every older callback stale, and interrupts the journal and the engine's capture. It
    // waits for no Library write: the folder's next driver writes after them and reads the file
    // once they have ended.
    void cancelBackgroundWork() override;

    // Capture retention (CaptureRetention.cpp).
    // The capture's provider wrapped so that every chunk is journaled and the finished audio is
    // retained here before the provider's transcription is awaited. Its callbacks belong to the
    // current lifecycle.
    std::shared_ptr<CapturePreservingProvider>
    capturePreservingProvider(std::shared_ptr<RecordingTranscriptionProvider> provider,
                              std::shared_ptr<CaptureJournal> journal);

    // What the wrapper's callbacks call on the main thread, for the capture of `generation`.
    // Stores the finished capture's audio as its pending "New recording" entry and returns once
    // entry and audio are durable.
    QCoro::Task<void> retainCapture(RecordingTranscriptionRequest request, ReferenceDate createdAt, QUuid generation);
    // The provider failed: the pending entry of capture `id` becomes interrupted (`cancelled`) or
    // failed.
    void captureFailed(const QString &id, QUuid generation, bool cancelled);
    // Takes the capture's first live state other than `available`; a hosted limit or a billing
    // issue turns auto-paste off and stops the capture. The state's reason is told as a failure
    // at once and is the snapshot's detail while the capture is busy.
    void receiveTranscriptionState(const LiveTranscriptionState &state, QUuid generation);

    // Test seams: where the journals' storage fails or waits, and a wait before a retention's
    // durability confirmation (a capture's, a recovery pass's, or a retry's of a saved capture).
    void setJournalHooks(CaptureJournal::Hooks hooks) { m_journalHooks = std::move(hooks); }
    void setBeforeRetentionBarrier(std::function<QCoro::Task<void>()> barrier) { m_beforeRetentionBarrier = std::move(barrier); }

private:
    class RunningRetry;
    class RunningResolution;

    // Discards the current journal when it is this id's and unresolved, and retires the recovered
    // journals waiting for this id's retention. Ends with CancellationError when the driver was
    // deactivated or restarted meanwhile.
    QCoro::Task<void> discardRecovery(QString id);

    QCoro::Task<void> transcribeSavedAudio(QString id, ProductPreferences preferences, TranscriptionRetryIntent intent,
                                           OperationScope scope, CancellationToken cancellation);
    // The local recognizer: one session of `provider` finishes the saved file, with no audio
    // appended; the session is cancelled afterwards, and at once when the retry is.
    static QCoro::Task<QString> recognizeSavedAudio(std::shared_ptr<RecordingTranscriptionProvider> provider,
                                                    RecordingItem entry, QString language,
                                                    CancellationToken cancellation);
    // The entry a retry of `id` may start with, or the error that refuses it; whether its audio
    // is still there is left to savedCaptureAudioExists.
    RecordingItem admittedRetryEntry(const QString &id, TranscriptionRetryIntent intent) const;

    friend class CaptureRecoveryPass;

    // The first Library entry with this id, valid until the Library changes; null when none has it.
    const RecordingItem *firstEntry(const QString &id) const;
    // The first saved entry with this id, as firstEntry.
    const RecordingItem *firstSavedEntry(const QString &id) const;
    // `active` in the lifecycle `generation`.
    bool isCurrent(const QUuid &generation) const { return m_active && m_lifecycle == generation; }
    // Start's steps after the refusals, from recovery to the running engine. Gives the verdict of
    // the capture's session when its provider was still being made as the engine started. Once
    // `limit` has passed it ends with CancellationError after its next wait, discarding a journal
    // it made.
    QCoro::Task<std::optional<SharedTask<void>>> prepareCapture(ProductPreferences preferences,
                                                                std::optional<RecordingPasteTarget> target,
                                                                QUuid preparation, OperationScope scope,
                                                                CancellationToken cancellation,
                                                                std::shared_ptr<const CaptureStartLimit> limit);
    // The start's limit passed while its preparation waited on the Library's folder: a recovery pass
    // still running does not hold a quit.
    void startRefusedAtLimit();
    // The capture of `generation` records while its provider is still being made: the start ends
    // with the session's verdict. A refusal ends the capture (cancelled before its first audio,
    // stopped so that its audio is saved after it) and the start fails with its sentence.
    QCoro::Task<void> followSessionVerdict(SharedTask<void> verdict, QUuid generation);
    // Ends once the engine neither captures nor transcribes, or `generation` is no longer current.
    QCoro::Task<void> captureEnded(QUuid generation);
    // The journal of `generation` can no longer store audio: stop the capture so what was
    // captured is still transcribed, and say so.
    void captureStorageFailed(QUuid generation);
    // What is left of a retention that failed after its entry was made: the entry kept unsaved,
    // then the error said (CancellationError when the capture or its entry is gone).
    [[noreturn]] void retentionFailed(bool written, const RecordingItem &retained, QUuid generation);
    // Hands the write of the paste history, from which the receipts `removed` of `before` are gone,
    // and sends the history once the file holds it; when the write fails, puts them back and
    // throws its error.
    QCoro::Task<void> saveReceiptsRemoval(QList<PasteReceipt> before, QSet<QString> removed, OperationScope scope);
    // Whether the Library in memory when `write` was handed over is in the file: `write` landed,
    // or it failed and a write handed over after it landed, once all of those have ended. Throws
    // CancellationError when the driver is gone by then.
    QCoro::Task<bool> librarySaved(LibraryWriter::Write write);
    // Hands the write of the Library in memory to the writer's thread and returns; when the
    // Library it held is not saved (librarySaved), `whenUnsaved` is called with the write's error,
    // unless the driver is gone by then. The task returned ends after that.
    SharedTask<void> writeLibraryBehind(std::function<void(const QString &error)> whenUnsaved);
    QCoro::Task<void> reportUnsavedLibrary(LibraryWriter::Write write, std::function<void(const QString &error)> whenUnsaved);
    // Tells the session of the entry `id` saveTranscript() put in the Library once `write` is done
    // (after the announcement before it): its saved event, after the failure when the Library it
    // held was not saved (librarySaved), the entry then kept unsaved. An entry deleted or
    // replaced meanwhile is not announced: the session has the Library without it.
    QCoro::Task<void> announceSavedTranscript(LibraryWriter::Write write, QString id, SharedTask<void> earlier);
    // What replaceArchive() changed: each list before and after.
    struct ArchiveChange {
        QList<RecordingItem> recordingsBefore;
        QList<PasteReceipt> receiptsBefore;
        QList<RecordingItem> recordings;
        QList<PasteReceipt> receipts;
    };
    // Once `write` is done: when the Library it held was not saved (librarySaved), puts back each
    // list of `change` still as replaced, announces it through `announcing`, and throws the
    // write's error.
    QCoro::Task<void> replacedArchiveSaved(LibraryWriter::Write write, ArchiveChange change, OperationScope scope,
                                           Announcing announcing);
    // Closes the pending entry of the capture in flight with `state` and announces it at once; the
    // file is written on the writer's thread. When the Library it held is not saved
    // (librarySaved), the entry, unless it changed meanwhile, becomes unsaved and is announced,
    // and a failure event with entryNotSaved() follows.
    void markCaptureIncomplete(RecordingTranscriptionState state, const OperationScope &scope = {});
    // What the user is told when a capture's Library entry could not be written.
    static QString entryNotSaved();
    QList<PasteReceipt> retainedReceipts(const QList<PasteReceipt> &receipts) const;
    // The newest engine transcription when it is new since the capture started and belongs to a
    // capture; nothing otherwise.
    std::optional<TranscriptionResult> newCaptureTranscription() const;
    bool hasNewPaste(const QString &captureID, bool verifiedOnly) const;
    // Receipts of the engine's new pastes join the history at once; the Library is written on the
    // writer's thread.
    void publishNewPastes();
    // Once `write` is done: when the Library it held was not saved (librarySaved), the receipts
    // `added` leave the history again and the failure is said.
    QCoro::Task<void> confirmNewPastes(LibraryWriter::Write write, QSet<QString> added);

    const std::shared_ptr<ProductWorkTracker> m_terminationWork = std::make_shared<ProductWorkTracker>();
    std::unique_ptr<RecordingEngineControls> m_engine;
    const ProviderFactory m_providerFactory;
    const PasteTargetSnapshot m_pasteTargetSnapshot;
    const StationSnapshot m_stationSnapshot;
    std::optional<QString> m_captureOriginStation;
    std::optional<QUuid> m_originDeviceID;
    const QString m_originDirectory;
    EngineFactory m_engineFactory;
    const QString m_directory;
    QMetaObject::Connection m_subscription;
    QList<RecordingItem> m_recordings;
    QList<PasteReceipt> m_receipts;
    QSet<QUuid> m_seenTranscripts;
    QSet<QUuid> m_seenPastes;
    QList<double> m_levels;
    ProductPreferences m_preferences;
    std::optional<QString> m_lastFailure;
    // The engine's failure a successful retry of its capture answered; the engine keeps its failed
    // phase until the next capture replaces it, and the driver publishes it as ready meanwhile.
    std::optional<QString> m_answeredFailure;
    bool m_captureStarted = false;
    // The engine was seen transcribing the capture: it was stopped, and a failure from here on is
    // one of its save.
    bool m_captureStopped = false;
    // The session was told that no sound reaches the microphone, and not yet that this is over.
    bool m_silenceTold = false;
    LiveTranscriptionState m_liveTranscriptionState = LiveTranscriptionState::available();
    std::optional<double> m_hostedTranscriptLimit;
    QSet<QUuid> m_transcriptsAtStart;
    QSet<QUuid> m_pastesAtStart;
    QHash<QString, QString> m_pendingEnhancements;
    QSet<QString> m_deletedHostedIDs;
    NewPastesHook m_beforeNewPastesStored;
    QUuid m_lifecycle = QUuid::createUuid();
    bool m_active = true;
    std::optional<QString> m_activeCaptureID;
    QSet<QString> m_automaticCaptureTitles;
    std::shared_ptr<CaptureJournal> m_captureJournal;
    // The latest capture's provider while its checks may still run.
    std::weak_ptr<PreparingProvider> m_preparingProvider;
    SharedTask<void> m_recoveryTask;   // invalid: no recovery in flight
    // The recovery in flight waits on a Library folder that did not answer a start within its
    // limit: it holds no quit.
    bool m_recoveryUnanswered = false;
    // The limit of the start being prepared, brought forward by a quit.
    std::weak_ptr<CaptureStartLimit> m_captureStartLimit;
    std::map<QString, std::vector<std::shared_ptr<CaptureJournal::Recovery>>> m_recoveriesAwaitingRetention;
    bool m_discardingCapture = false;
    bool m_resolvingCapture = false;
    bool m_preparingCapture = false;
    // A start is being prepared and no discard or deactivation has overtaken it yet: the recorder
    // is starting, whatever the previous capture's engine still shows.
    bool m_startPending = false;
    std::optional<QUuid> m_transcriptionRetryID;
    QUuid m_preparationID = QUuid::createUuid();
    CaptureJournal::Limits m_journalLimits;
    CaptureJournal::Hooks m_journalHooks;
    std::function<QCoro::Task<void>()> m_beforeRetentionBarrier;
    Scheduler &m_scheduler;
    PathStatus m_pathStatus;
    // Its writes handed over land after the driver, on the folder's queue.
    const std::unique_ptr<LibraryWriter> m_libraryWriter;
    // The newest saved transcript's announcement; quitting waits for it.
    SharedTask<void> m_transcriptAnnouncement;
    // The write of the capture closed last, told once its outcome is known; quitting waits for it.
    SharedTask<void> m_captureClosing;
};
