// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CaptureJournalHooks.h"
#include "CaptureJournalLimits.h"
#include "CaptureJournalManifest.h"
#include "CaptureJournalRecovery.h"
#include "JournalRecoveryScan.h"

#include <QuorvantisFoundation/FileLock.h>
#include <QuorvantisFoundation/FileSystemType.h>
#include <QuorvantisFoundation/ReferenceDate.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SerialQueue.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUuid>
#include <qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A crash-safe copy of one capture's PCM, kept on disk while the capture is recorded, so that a
// crash or a failing provider loses at most about a second of audio.
//
// Layout below the canonical Library folder: capture-journals/<UPPER-UUID>/ holds audio.pcm (the
// raw PCM in arrival order) and, once bound, manifest.json, whose committedBytes leading bytes of
// audio.pcm are on stable storage. The folder appears under its final name only with a locked
// audio.pcm inside; the lock (flock on the open descriptor) is what marks a journal as live.
//
// All file work runs on the journal's own serial queue; append() only copies and enqueues.
// Storage failures are ProductError::storage(). The callbacks run on the thread that detects the
// event and must not drop the last reference to the journal.
class CaptureJournal : public std::enable_shared_from_this<CaptureJournal> {
public:
    using Manifest = CaptureJournalManifest;
    using Limits = CaptureJournalLimits;
    using Hooks = CaptureJournalHooks;
    using Recovery = CaptureJournalRecovery;
    using RecoverRequest = JournalRecoveryRequest;

    struct PrepareRequest {
        QString libraryFolder;
        std::optional<QString> originStation;   // validated here: an invalid label becomes absent
        std::optional<QUuid> originDeviceID;
        Limits limits;
        Hooks hooks;
        std::function<void()> onInterruptionSettled;   // on the queue, after each interruption
        std::function<void()> onFailure;   // once, for the first storage failure
        Scheduler *scheduler = nullptr;   // required: runs the checkpoint timer; outlives the journal
        FileSystemTypeLookup fileSystemType = ::fileSystemType;
    };

    // Makes the journal folder with its locked, empty audio.pcm, disk space set aside for its
    // first checkpoint. A Library folder on a network file system, where the lock would mean
    // nothing, is refused; a full disk is the system's FileError, which names the lack of space.
    static QCoro::Task<std::shared_ptr<CaptureJournal>> prepare(PrepareRequest request);

    // Turns the journals that no live journal holds back into audio (see JournalRecoveryScan),
    // off the calling thread. Throws when the Library folder cannot be made canonical, its
    // capture-journals is not a plain folder or cannot be listed, and, without onInvalidJournal,
    // with the first invalid journal's error (the records made so far are then released).
    static QFuture<std::vector<std::shared_ptr<Recovery>>> recover(RecoverRequest request);

    // Flushes a retained audio file (when given) and then the Library file, each with its
    // folder, so that a journal may be retired; off the calling thread.
    static QFuture<void> confirmRetention(std::optional<QUrl> audioURL, QUrl libraryURL);

    CaptureJournal(const CaptureJournal &) = delete;
    CaptureJournal &operator=(const CaptureJournal &) = delete;
    // Cancels the timer and closes audio.pcm after the queued work; deletes nothing. Release the
    // journal on the scheduler's thread, where its timer lives.
    ~CaptureJournal();

    // Ties the journal to the engine's capture; the manifest is written on the queue. A capture
    // id that is not UUID text throws and enqueues nothing; a second binding is ignored.
    void bind(const RecordingProviderSessionConfiguration &configuration, ReferenceDate startedAt);

    // From the audio path. Chunks of a stopped or failed journal are dropped; an odd-sized chunk,
    // or one that would queue more than the limit, fails the journal.
    void append(const QByteArray &chunk);

    // The last chunk was appended: commit what was written.
    void inputEnded();

    // Stops taking chunks and commits everything written; throws the recorded failure instead.
    QFuture<void> seal();

    // The capture's audio is safe elsewhere or unwanted: marks the manifest discarded, then
    // deletes the journal. Settles a recorded failure.
    QFuture<void> discard();

    // Stops taking chunks, commits what was written and closes audio.pcm (unlocking it for
    // recovery); onInterruptionSettled follows on the queue. Once audio.pcm is closed (the journal
    // discarded, or interrupted before) it only stops taking chunks: nothing is left pending.
    void interrupt();

    // The manifest last written; nothing when the journal was never bound.
    QFuture<std::optional<Manifest>> interruptedManifest();

    // Commits what was written; throws a recorded failure unless the journal was discarded.
    QFuture<void> waitForPendingWrites();

    // The capture's audio was saved nowhere else (its save at stop failed): like a recorded
    // failure, the journal needs resolving until discard() settles it. Does nothing once discarded.
    void holdForResolution();

    // Whether the capture still needs resolving: an interruption is under way and no discard()
    // was asked, or a failure or a hold is recorded and not settled by discard().
    bool isUnresolved() const;
    // Whether any audio reached audio.pcm, committed or not.
    bool hasWrittenAudio() const;
    // The storage failure recorded last; null while there is none.
    std::exception_ptr failure() const;

    const QString &directory() const { return m_directory; }

private:
    // `queue` is the journal's own, on which its preparation began.
    CaptureJournal(PrepareRequest request, QString directory, std::unique_ptr<SerialQueue> queue);

    template<typename Body>
    auto perform(Body body) { return m_queue->perform(std::move(body)); }

    // On the queue.
    void open(const FileSystemTypeLookup &fileSystemType);
    void writeManifestForBinding(Manifest manifest);
    void write(const QByteArray &chunk);
    void checkpoint();
    void checkpointFromTimer();
    void runInterruption();
    void discardOnQueue();
    void closeCapture();
    void stopTimer();
    void rethrowFailure() const;

    // On the scheduler's thread.
    void startTimer();

    void fail(std::exception_ptr error);
    void failOnError(const std::function<void()> &step);

    const std::optional<QString> m_originStation;
    const std::optional<QUuid> m_originDeviceID;
    const Limits m_limits;
    const Hooks m_hooks;
    const std::function<void()> m_onFailure;
    const std::function<void()> m_onInterruptionSettled;
    Scheduler *const m_scheduler;
    const QString m_directory;

    mutable std::mutex m_mutex;
    bool m_accepting = true;
    qint64 m_queuedBytes = 0;
    std::exception_ptr m_failure;
    bool m_heldForResolution = false;
    bool m_discarded = false;   // settles a failure or a hold
    bool m_discardAsked = false;   // an interruption then leaves nothing to resolve
    int m_pendingInterruptions = 0;
    bool m_captureClosed = false;   // audio.pcm closed for good
    bool m_hasWrittenAudio = false;

    // Touched only on the queue.
    std::optional<FileLock> m_audio;
    std::optional<Manifest> m_manifest;
    qint64 m_writtenBytes = 0;
    bool m_timerStopped = false;
    bool m_removed = false;

    // Touched only on the scheduler's thread.
    ScheduledTimer m_timer;

    std::unique_ptr<SerialQueue> m_queue;
};
