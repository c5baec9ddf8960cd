// SPDX-License-Identifier: GPL-3.0-or-later
// The retry run: the journaled attempt resumed by its state on the service, or a new one journaled
// and admitted; the saved audio streamed into it; its result read back from the service.
#include "HostedTranscriptionRetrier.h"

#include <QuorvantisCloudIntegration/protocol/HostedProviderDiscovery.h>
#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisFoundation/IsCancellation.h>
#include <QuorvantisFoundation/Iso8601.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/engine/BlockingOperation.h>
#include <QuorvantisProduct/model/OriginStation.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <QJsonDocument>
#include <QPointer>
#include <QScopeGuard>

namespace {

using Kind = TranscriptionRetryError::Kind;
using HostedRetryRunEnvelope = HostedTranscriptionRetrier::Envelope;

// Three minutes, used by streamParts() for an entry that carries no finish timeout of its own.
constexpr qint64 kUnjournaledFinishTimeoutMs = 180'000;
// Ten minutes, the most a journaled finish timeout may be; entryMatches() accepts 1 to 600000 ms
// and refuses 0 or 600001.
constexpr qint64 kLongestFinishTimeoutMs = 600'000;

bool isFinished(const QString &state)
{
    return state == QStringLiteral("completed") || state == QStringLiteral("reconciled");
}

// States that can still change without this client sending audio, so the run polls them through
// settled() instead of admitting or streaming again.
bool isSettling(const QString &state)
{
    return state == QStringLiteral("active") || state == QStringLiteral("cancel_requested");
}

// Final states with nothing to fetch. A journaled attempt found in one of them is given up for a
// new one; a fresh admission answered with one is an error.
bool endedWithoutResult(const QString &state)
{
    return state == QStringLiteral("failed") || state == QStringLiteral("cancelled") || state == QStringLiteral("expired");
}

// The one state in which the attempt waits for audio, and so the only one from which admitted()
// goes on to stream.
bool isPrepared(const QString &state)
{
    return state == QStringLiteral("prepared");
}

// Throws CancellationError once the retrier is gone.
void requireAlive(const QPointer<HostedTranscriptionRetrier> &self)
{
    if (!self)
        throw CancellationError();
}

// Whether the journaled entry still describes this recording of this service, with this audio.
bool entryMatches(const TranscriptionRetryEntry &entry, const QString &api, const QString &recordingId,
                  const RetainedTranscriptionAudio &fingerprint)
{
    const TranscriptionRetryAdmission &admission = entry.admission;
    // Every part must hold: the same service, recording and audio, an id that parses, no intent
    // other than a retranscription, and a finish timeout that is absent or in range. A false
    // answer makes the run stop with an error, not start a new attempt.
    return entry.api == api && entry.recordingId == recordingId && parseUuid(admission.attemptId)
        && entry.wavSHA256 == fingerprint.wavSHA256() && admission.sourceSHA256 == fingerprint.sourceSHA256()
        && admission.sourceByteLength == fingerprint.sourceByteLength()
        && admission.durationMs == fingerprint.durationMs()
        && (!admission.intent || *admission.intent == QStringLiteral("retranscribe"))
        && (!entry.savedAudioFinishTimeoutMs
            || (*entry.savedAudioFinishTimeoutMs >= 1 && *entry.savedAudioFinishTimeoutMs <= kLongestFinishTimeoutMs));
}

[[noreturn]] void changedRecording()
{
    throw TranscriptionRetryError(Kind::changed);
}

} // namespace

// Resumes the journaled attempt if there is one and otherwise journals a new one, then admits it
// and returns the transcript. Resetting `entry` along the way means "start afresh"; leaving it set
// means "admit this same attempt again".
QCoro::Task<QString> HostedTranscriptionRetrier::performRecognition(RecordingItem item, ProductPreferences preferences,
                                                                    TranscriptionRetryIntent intent,
                                                                    CancellationToken cancellation)
{
    const std::optional<QUuid> uuid = parseUuid(item.id);
    // The id is parsed before anything else because it becomes both the journal key and part of
    // the request path, and a recording without an audio file has nothing to retry with.
    if (preferences.mode != TranscriptionMode::hosted || !uuid || !item.audioURL)
        throw TranscriptionRetryError(Kind::unavailable);
    // Journal keys, request paths and the comparisons in validate() all use this lower-case form;
    // another spelling would miss the existing entry.
    const QString recordingId = uuidText(*uuid, UuidCase::Lower);
    const QPointer<HostedTranscriptionRetrier> self(this);

    // The file is read on the blocking pool; nothing else of the run happens meanwhile.
    const SharedTask<RetainedTranscriptionAudio> fingerprinting(
        BlockingOperation::run([url = *item.audioURL, cancellation] { return RetainedTranscriptionAudio(url, cancellation); }));
    const RetainedTranscriptionAudio fingerprint = co_await fingerprinting;
    requireAlive(self);

    std::optional<Entry> entry;
    if (const auto journaled = m_entries.constFind(recordingId); journaled != m_entries.cend()) {
        // A journaled attempt for other audio or another service stops the run here, before any
        // request is made, and the entry stays in the journal.
        if (!entryMatches(*journaled, m_api.absoluteString(), recordingId, fingerprint))
            changedRecording();
        // A copy, because the awaits below give other code the chance to change m_entries and
        // invalidate the iterator.
        entry = *journaled;
    }

    // Read before the attempt, since it is needed if the run starts afresh: for the shortcut of a
    // recovery and for the revision a new attempt expects. None means the service has no such
    // recording.
    QCoro::Task<std::optional<RemoteRecording>> remoteReading = recording(recordingId, cancellation);
    const std::optional<RemoteRecording> remote = co_await std::move(remoteReading);
    requireAlive(self);

    if (entry) {
        // An attempt the service does not know (404) is admitted again as journaled.
        try {
            // Four outcomes follow: a finished attempt is returned or superseded, a settling one
            // awaited, one that ended without a result replaced. A prepared one matches no branch,
            // keeps its entry and is admitted again below.
            QCoro::Task<HostedRetryRunEnvelope> reading = read(*entry, cancellation);
            const HostedRetryRunEnvelope envelope = co_await std::move(reading);
            requireAlive(self);
            const HostedRetryRunEnvelope::Attempt &attempt = envelope.attempt;
            if (isFinished(attempt.state)) {
                // True when markApplied() has noted this very result revision. Asking for a
                // retranscription again then means a new attempt, not the same text once more.
                const bool applied = intent == TranscriptionRetryIntent::retranscribe && entry->appliedResultRevision
                    && attempt.resultRevision && *entry->appliedResultRevision == *attempt.resultRevision;
                if (applied) {
                    // The Library stored this result already: unless its text is still the
                    // service's, someone else changed the recording.
                    if (!envelope.recording || !envelope.recording->transcriptionRevision
                        || text(*envelope.recording, recordingId) != item.text())
                        changedRecording();
                    // The stored text still agrees with the service, so a new attempt can build on
                    // it.
                    entry.reset();
                } else {
                    QString transcript = completed(envelope, *entry);
                    // A result not yet marked as applied is normally handed back. The exception is
                    // a retranscription whose entry has no finish timeout and whose text equals
                    // what the item already shows: returning it would change nothing, so a new
                    // attempt begins.
                    if (entry->savedAudioFinishTimeoutMs || intent != TranscriptionRetryIntent::retranscribe
                        || transcript != item.text())
                        co_return transcript;
                    // completed() has just set the pending result for the old attempt; left in
                    // place, it would describe a result this run is not returning.
                    m_pendingResult.reset();
                    entry.reset();
                }
            } else if (isSettling(attempt.state)) {
                // The attempt is already under way on the service, so no audio is sent. If it
                // settles as failed, cancelled or expired, completed() throws instead of starting
                // another.
                QCoro::Task<HostedRetryRunEnvelope> settling = settled(*entry, cancellation);
                const HostedRetryRunEnvelope last = co_await std::move(settling);
                requireAlive(self);
                co_return completed(last, *entry);
            } else if (endedWithoutResult(attempt.state)) {
                // The new attempt gets its own id, and its entry takes this one's place in the
                // journal.
                entry.reset();
            }
        } catch (const CloudHTTPFailure &failure) {
            // The entry is kept on a 404, so the request below repeats the same attempt id and
            // admission. Any other failure ends the run, because the state of the attempt is then
            // unknown.
            if (failure.status() != 404)
                throw;
        }
    }

    // A recovery needs no attempt when the service's recording covers the local audio: 5000 ms
    // here against 4999.5 ms there passes (5000 <= 5000.5). No pending result is set on this path,
    // so markApplied() has nothing to do afterwards.
    if (!entry && intent == TranscriptionRetryIntent::recover && remote
        && fingerprint.durationMs() <= remote->durationMs + 1.0)
        co_return text(*remote, recordingId);
    if (!entry) {
        QCoro::Task<Entry> journaling =
            journaledAttempt(item, std::move(preferences), intent, recordingId, remote, fingerprint, cancellation);
        entry = co_await std::move(journaling);
        requireAlive(self);
    }
    QCoro::Task<QString> admitting = admitted(std::move(item), *entry, fingerprint, cancellation);
    co_return co_await std::move(admitting);
}

// Chooses provider and model, fills in the admission and writes it to the journal before returning
// it. Nothing has been sent for the attempt itself at that point, so an interruption after the
// write leaves an entry that the next run can resume.
QCoro::Task<HostedTranscriptionRetrier::Entry>
HostedTranscriptionRetrier::journaledAttempt(RecordingItem item, ProductPreferences preferences,
                                             TranscriptionRetryIntent intent, QString recordingId,
                                             std::optional<RemoteRecording> remote,
                                             RetainedTranscriptionAudio fingerprint, CancellationToken cancellation)
{
    // A full journal turns away further recordings, but one that already has an entry may go on,
    // as its entry is replaced and the count stays the same.
    if (m_entries.size() >= TranscriptionRetryJournal::maximumEntries && !m_entries.contains(recordingId))
        throw TranscriptionRetryError(Kind::unavailable);
    // Without a revision the admission could not say which version of the recording it means to
    // replace.
    if (remote && !remote->transcriptionRevision)
        changedRecording();
    // A retranscription replaces an existing transcript, so the service must already have the
    // recording; a recovery may go on without it.
    if (intent == TranscriptionRetryIntent::retranscribe && !remote)
        changedRecording();

    const QPointer<HostedTranscriptionRetrier> self(this);
    QCoro::Task<HostedProviderCatalog> fetching =
        HostedProviderDiscovery::fetch(m_api.absoluteString(), &m_transport, m_scheduler, cancellation);
    const HostedProviderCatalog catalog = co_await std::move(fetching);
    requireAlive(self);
    const HostedProviderCatalog::SavedAudioSelection chosen = catalog.savedAudioSelection(preferences.hostedProvider, intent);
    // The last chance to leave without a trace: from here on an entry is built and written to
    // disk.
    cancellation.throwIfCancelled();

    Entry entry;
    entry.api = m_api.absoluteString();
    entry.recordingId = recordingId;
    entry.wavSHA256 = fingerprint.wavSHA256();
    Admission &admission = entry.admission;
    // Lower case is required, not a matter of taste: validate() lowers the id in the answer and
    // compares it with this one as it stands.
    admission.attemptId = newUuidText(UuidCase::Lower);
    admission.sourceSHA256 = fingerprint.sourceSHA256();
    admission.sourceByteLength = fingerprint.sourceByteLength();
    admission.durationMs = fingerprint.durationMs();
    admission.title = item.title;
    admission.recordedAt = formatIso8601(item.createdAt.toDateTime(), FractionalSeconds::Without);
    admission.language = Admission::languageOf(preferences.language);
    admission.provider = chosen.selection.provider;
    admission.model = chosen.selection.model;
    // Left out when the service has no recording yet, which can only be a recovery at this point.
    if (remote)
        admission.expectedRevision = remote->transcriptionRevision;
    // A recovery is journaled without an intent; entryMatches() accepts an absent one.
    if (intent == TranscriptionRetryIntent::retranscribe)
        admission.intent = toString(intent);
    // Its presence matters as much as its value: validate() then also compares provider, model,
    // intent and expected revision, and streamParts() sets retryFileTranscription.
    entry.savedAudioFinishTimeoutMs = chosen.finishTimeoutMs;
    entry.originStation = OriginStation::validated(item.originStation);
    entry.originDeviceID = item.originDeviceID;

    // Journaled before the service can have seen it; kept only once it is on disk.
    TranscriptionRetryJournal::Entries extended = m_entries;
    // Added to a copy, so that m_entries stays as it was if the write throws.
    extended.insert(recordingId, entry);
    QCoro::Task<void> journaling = persist(extended);
    co_await std::move(journaling);
    requireAlive(self);
    m_entries = std::move(extended);
    co_return entry;
}

// Posts the journaled admission, the same bytes of meaning for a first try and a repeat, and goes
// on by the state in the answer. A repeat may find the attempt already settling or finished, and
// then no audio is sent.
QCoro::Task<QString> HostedTranscriptionRetrier::admitted(RecordingItem item, Entry entry,
                                                          RetainedTranscriptionAudio fingerprint,
                                                          CancellationToken cancellation)
{
    const QPointer<HostedTranscriptionRetrier> self(this);
    QCoro::Task<QByteArray> admitting =
        request(QStringLiteral("recordings/%1/transcription-retries").arg(entry.recordingId), "POST",
                QJsonDocument(entry.admission.toJson()).toJson(QJsonDocument::Compact), cancellation);
    const QByteArray answer = co_await std::move(admitting);
    requireAlive(self);
    const HostedRetryRunEnvelope envelope = validate(answer, entry);
    const QString &state = envelope.attempt.state;
    if (isFinished(state))
        co_return completed(envelope, entry);
    if (isSettling(state)) {
        QCoro::Task<HostedRetryRunEnvelope> settling = settled(entry, cancellation);
        const HostedRetryRunEnvelope last = co_await std::move(settling);
        requireAlive(self);
        co_return completed(last, entry);
    }
    // What remains here is failed, cancelled or expired: an attempt that can no longer take audio.
    if (!isPrepared(state))
        changedRecording();
    QCoro::Task<QString> streaming = streamed(std::move(item), std::move(entry), std::move(fingerprint), cancellation);
    co_return co_await std::move(streaming);
}

// Sends the saved audio through a streaming session, then waits for the attempt to settle and
// returns the service's transcript. If any of that fails, one more read decides between a finished
// result and the first failure.
QCoro::Task<QString> HostedTranscriptionRetrier::streamed(RecordingItem item, Entry entry,
                                                          RetainedTranscriptionAudio fingerprint,
                                                          CancellationToken cancellation)
{
    const QPointer<HostedTranscriptionRetrier> self(this);
    // A stream factory, when set, takes the place of the real session and gets the same work
    // tracker, so joinStreamWorkers() can wait for either.
    const std::shared_ptr<HostedStreamingSession> session =
        makeStream ? makeStream(entry, m_streamWork) : HostedStreamingSession::create(streamParts(entry, fingerprint.sourceByteLength()));
    m_stream = session;
    // However the run leaves, the session ends with it.
    const auto ending = qScopeGuard([self, session] {
        session->cancel();
        // The comparison keeps this run from clearing a session that has since been stored in its
        // place; the pointer test covers a retrier destroyed before the coroutine ends.
        if (self && self->m_stream == session)
            self->m_stream.reset();
    });

    std::exception_ptr failure;
    try {
        // The transcript the stream returns is not the one that counts: the service's is.
        QCoro::Task<RecordingProviderResult> sending = session->finishSavedAudio(*item.audioURL, fingerprint, cancellation);
        co_await std::move(sending);
        requireAlive(self);
        QCoro::Task<HostedRetryRunEnvelope> settling = settled(entry, cancellation);
        const HostedRetryRunEnvelope last = co_await std::move(settling);
        requireAlive(self);
        co_return completed(last, entry);
    } catch (...) {
        // Kept for later because a coroutine may not await inside a catch block, and the recovery
        // below has to read from the service.
        failure = std::current_exception();
    }
    // However a cancellation shows itself, it leaves as CancellationError, and the extra read is
    // not made.
    if (!self || cancellation.isCancelled() || isCancellation(failure))
        throw CancellationError();

    // The service may have finished the attempt all the same.
    std::optional<HostedRetryRunEnvelope> again;
    try {
        // A failure of this read is dropped on purpose: the caller should see why the stream
        // failed, not why the second look did.
        QCoro::Task<HostedRetryRunEnvelope> reading = read(entry, cancellation);
        again = co_await std::move(reading);
    } catch (...) {
    }
    requireAlive(self);
    // An attempt that is still settling here is not awaited again; the first failure is thrown,
    // and the journaled entry lets a later run resume it.
    if (!again || !isFinished(again->attempt.state))
        std::rethrow_exception(failure);
    co_return completed(*again, entry);
}

// Polls until the attempt leaves the settling states and returns that envelope, whatever the state
// is; callers pass it to completed(), which sorts out the failures.
QCoro::Task<HostedTranscriptionRetrier::Envelope> HostedTranscriptionRetrier::settled(Entry entry,
                                                                                      CancellationToken cancellation)
{
    const QPointer<HostedTranscriptionRetrier> self(this);
    // Taken before the first await, so the loop does not go back to members for them after each
    // suspension.
    Scheduler &scheduler = m_scheduler;
    const std::chrono::milliseconds pause = pollDelay;
    const Deadline deadline = scheduler.deadline(reconciliationTimeout);
    for (;;) {
        QCoro::Task<HostedRetryRunEnvelope> reading = read(entry, cancellation);
        HostedRetryRunEnvelope envelope = co_await std::move(reading);
        requireAlive(self);
        if (!isSettling(envelope.attempt.state))
            co_return envelope;
        // Tested after the read, so at least one read is made, and an answer that has settled is
        // returned even if the deadline has passed. The journal entry is left alone, which is what
        // makes the later reconciliation possible.
        if (deadline.hasExpired())
            throw ProductError(QStringLiteral("The hosted retry is still settling. Retry later to reconcile this same attempt."));
        QCoro::Task<void> sleeping = scheduler.sleep(pause, cancellation);
        co_await std::move(sleeping);
        requireAlive(self);
    }
}

// The attempt id serves as the capture id, and language, provider and model come from the journal,
// not from current preferences, so a resumed attempt streams with the choices it was admitted
// with. Partial texts are discarded.
HostedStreamingSession::Parts HostedTranscriptionRetrier::streamParts(const Entry &entry, qint64 sourceByteLength) const
{
    const Admission &admission = entry.admission;
    return HostedStreamingSession::Parts{
        .scheduler = m_scheduler,
        .apiBase = m_api,
        .configuration = {.captureID = admission.attemptId, .language = admission.language},
        .provider = admission.provider,
        .model = admission.model,
        .tokenProvider = m_token,
        .onPartial = [](const QString &) {},
        .transport = &m_transport,
        .loopbackAuthorities = {},
        .socketFactory = {},
        .onTiming = {},
        .onFailure = {},
        .onTranscriptionState = {},
        .finishTimeout = std::chrono::milliseconds(entry.savedAudioFinishTimeoutMs.value_or(kUnjournaledFinishTimeoutMs)),
        .backgroundWork = m_streamWork,
        .renewalTokenProvider = m_renewal,
        .retryRecordingID = entry.recordingId,
        .retrySourceByteLength = sourceByteLength,
        .retryFileTranscription = entry.savedAudioFinishTimeoutMs.has_value(),
        .retryIntent = admission.intent,
        .originStation = OriginStation::validated(entry.originStation),
        .originDeviceID = entry.originDeviceID,
    };
}
