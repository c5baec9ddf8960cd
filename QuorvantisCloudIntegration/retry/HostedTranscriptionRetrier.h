// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TranscriptionRetryJournal.h"

#include <QuorvantisCloudIntegration/stream/HostedStreamingSession.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisProduct/driver/LibraryAudioCalls.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductPreferences.h>
#include <QuorvantisProduct/model/RecordingItem.h>
#include <QuorvantisProduct/model/TranscriptionRetryEvidence.h>
#include <QuorvantisProduct/model/TranscriptionRetryStatus.h>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CloudHTTPSession;
class ProductWorkTracker;
class Scheduler;

// Transcribes a saved recording again on the hosted service, from its retained audio, through a
// retry attempt that outlives the process: every admission is journaled before it is sent, and the
// result the Library stored is journaled too, so that a later retry reconciles with the same
// attempt instead of admitting a second one. The journal is written on its folder's queue of writes
// (folderWrites()), never on the main thread, which awaits each write for at most
// journalWriteLimit. Lives on the main thread; only `streamWork` is touched from others.
class HostedTranscriptionRetrier : public QObject {
    Q_OBJECT

public:
    using Entry = TranscriptionRetryEntry;
    using Admission = TranscriptionRetryAdmission;
    using TokenSource = HostedStreamingSession::TokenProvider;
    using RenewalSource = HostedStreamingSession::RenewalTokenProvider;
    // Makes the retry-mode streaming session of an entry, its jobs ticketed on the tracker.
    using StreamFactory =
        std::function<std::shared_ptr<HostedStreamingSession>(const Entry &entry, std::shared_ptr<ProductWorkTracker> work)>;

    // The result the last run returned, not yet recorded as applied.
    struct PendingResult {
        QString recordingID;
        QString attemptID;
        QString revision;

        bool operator==(const PendingResult &) const = default;
    };

    // The service's copy of a recording, as the retry reads it.
    struct RemoteRecording {
        QString id;
        QString transcript;
        double durationMs = 0;
        std::optional<QString> transcriptionRevision;
    };

    // The service's answer about an attempt.
    struct Envelope {
        struct Attempt {
            QString attemptId;
            QString recordingId;
            QString state;
            QString sourceSHA256;
            qint64 sourceByteLength = 0;
            double durationMs = 0;
            std::optional<QString> provider;
            std::optional<QString> model;
            std::optional<QString> intent;
            std::optional<QString> expectedRevision;
            std::optional<QString> resultRevision;
        };

        Attempt attempt;
        std::optional<RemoteRecording> recording;
    };

    static constexpr qint64 answerLimit = 3'000'000;
    static constexpr qsizetype transcriptLimitBytes = 2'000'000;

    // The retrier of the journal of `directory`, starting from `entries`, that journal as read
    // beforehand (TranscriptionRetryJournal::load); it touches no file. `transport` and `scheduler`
    // are shared and must outlive the retrier; `renewal` may be empty.
    HostedTranscriptionRetrier(APIBase api, const QString &directory, TranscriptionRetryJournal::Entries entries,
                               TokenSource token, RenewalSource renewal, CloudHTTPSession &transport,
                               Scheduler &scheduler, QObject *parent = nullptr);
    ~HostedTranscriptionRetrier() override;

    // The recording's transcript, transcribed again on the service. Returns only once the
    // saved-audio stream's jobs have ended. Errors of the run pass through unchanged; once
    // `cancellation` is cancelled the session is cancelled, the journaled attempt's cancellation is
    // asked of the service (its answer ignored) and CancellationError is thrown, the text dropped.
    QCoro::Task<QString> recognize(RecordingItem item, ProductPreferences preferences, TranscriptionRetryIntent intent,
                                   CancellationToken cancellation = {});

    // Journals that the Library stored the pending result of recording `id`. Does nothing without a
    // pending result of that recording's current attempt; throws what persist() throws, keeping
    // the pending result and the entries.
    QCoro::Task<void> markApplied(QString id);

    // The service's view of the current attempt as last accepted.
    const std::optional<TranscriptionRetryEvidence> &evidence() const { return m_evidence; }
    // The retry-mode streaming session while saved audio is sent.
    const std::shared_ptr<HostedStreamingSession> &stream() const { return m_stream; }

protected:
    // The run: admits, streams, polls and reconciles, and returns the transcript the service
    // stores. An attempt journaled for the recording is resumed by its state on the service; a new
    // one is journaled before it is admitted.
    virtual QCoro::Task<QString> performRecognition(RecordingItem item, ProductPreferences preferences,
                                                    TranscriptionRetryIntent intent, CancellationToken cancellation);
    // The entry's attempt read until it leaves "active" and "cancel_requested": at once, then
    // every `pollDelay`. Throws ProductError "The hosted retry is still settling. Retry later to
    // reconcile this same attempt." once `reconciliationTimeout` has passed, and what a read or a
    // pause throws.
    QCoro::Task<Envelope> settled(Entry entry, CancellationToken cancellation);
    // The retry-mode streaming session's parts for `entry`, whose audio payload is
    // `sourceByteLength` bytes.
    HostedStreamingSession::Parts streamParts(const Entry &entry, qint64 sourceByteLength) const;

    // Writes `entries` as the whole journal on the folder's queue of writes, after every write
    // handed over before it; `entries()` is left alone, for the caller to adopt once this returns.
    // Throws the journal's write error, and library_audio_calls::notAnswering() once
    // journalWriteLimit has passed first. The write given up on still lands in its turn unless it
    // fails, so the file may then hold entries that `entries()` lacks until the next write, which
    // lands after it, replaces them.
    QCoro::Task<void> persist(TranscriptionRetryJournal::Entries entries);
    // Returns once no job of the saved-audio stream holds a ticket, however the caller is cancelled.
    QCoro::Task<void> joinStreamWorkers();

    // The body of a 2xx answer to `method` on `path` (relative to the API base) with a fresh
    // credential. Throws the credential source's and CloudHTTP::send's errors, and
    // CancellationError when `cancellation` came before, between or after the network steps.
    QCoro::Task<QByteArray> request(QString path, QByteArray method, std::optional<QByteArray> body,
                                    CancellationToken cancellation);
    // The entry's attempt as the service holds it, validated.
    QCoro::Task<Envelope> read(Entry entry, CancellationToken cancellation);
    // The service's copy of recording `id` (lower-case UUID text), none when it has none.
    QCoro::Task<std::optional<RemoteRecording>> recording(QString id, CancellationToken cancellation);
    // The answer decoded and checked against the entry; sets `evidence`. Throws JsonError for an
    // answer that cannot be decoded and TranscriptionRetryError `changed` for one that fails a check.
    Envelope validate(const QByteArray &answer, const Entry &entry);
    // The finished attempt's transcript; sets `pendingResult`. Throws TranscriptionRetryError
    // `changed`.
    QString completed(const Envelope &envelope, const Entry &entry);
    // The recording's transcript, untrimmed, when it is recording `id`'s and usable. Throws
    // TranscriptionRetryError `changed`.
    static QString text(const RemoteRecording &recording, const QString &id);

    TranscriptionRetryJournal &journal() { return m_journal; }
    const std::shared_ptr<ProductWorkTracker> &streamWork() const { return m_streamWork; }
    const TranscriptionRetryJournal::Entries &entries() const { return m_entries; }
    void setStream(std::shared_ptr<HostedStreamingSession> session) { m_stream = std::move(session); }
    std::optional<PendingResult> &pendingResult() { return m_pendingResult; }

    // Replaces how the retry-mode session is made; none: the run makes it.
    StreamFactory makeStream;
    // The pause between two reads of an attempt still in progress.
    std::chrono::milliseconds pollDelay = std::chrono::seconds(1);
    // How long an attempt in progress is read before the run gives up.
    std::chrono::milliseconds reconciliationTimeout = std::chrono::seconds(120);
    // How long a journal write is awaited before the run gives up on its disk.
    std::chrono::milliseconds journalWriteLimit = library_audio_calls::kLimit;

private:
    // The entry of a new attempt, journaled: the service's catalog chooses the provider and model.
    // Throws TranscriptionRetryError unavailable for a full journal, changed for a remote copy
    // without a revision or a retranscribe of a recording the service lacks.
    QCoro::Task<Entry> journaledAttempt(RecordingItem item, ProductPreferences preferences,
                                        TranscriptionRetryIntent intent, QString recordingId,
                                        std::optional<RemoteRecording> remote, RetainedTranscriptionAudio fingerprint,
                                        CancellationToken cancellation);
    // The admission sent (again) and the attempt taken to its result.
    QCoro::Task<QString> admitted(RecordingItem item, Entry entry, RetainedTranscriptionAudio fingerprint,
                                  CancellationToken cancellation);
    // Streams the saved audio into the prepared attempt, then waits for its result.
    QCoro::Task<QString> streamed(RecordingItem item, Entry entry, RetainedTranscriptionAudio fingerprint,
                                  CancellationToken cancellation);

    // The cancellation clean-up's request to end the journaled attempt of `item`, if any.
    QCoro::Task<void> cancelJournaledAttempt(const RecordingItem &item);
    static QCoro::Task<void> sendCancelRequest(QPointer<HostedTranscriptionRetrier> self, QString path);

    const APIBase m_api;
    const QString m_directory;
    TranscriptionRetryJournal m_journal;
    const TokenSource m_token;
    const RenewalSource m_renewal;
    CloudHTTPSession &m_transport;
    Scheduler &m_scheduler;
    const std::shared_ptr<ProductWorkTracker> m_streamWork;
    TranscriptionRetryJournal::Entries m_entries;
    std::shared_ptr<HostedStreamingSession> m_stream;
    std::optional<PendingResult> m_pendingResult;
    std::optional<TranscriptionRetryEvidence> m_evidence;
};
