// SPDX-License-Identifier: GPL-3.0-or-later
// Transcribing a saved recording again from its audio: the admission, the checks that nothing
// changed while the recognizer ran, and how the new text enters the entry.
#include "PublicEngineDriver.h"

#include <QuorvantisFoundation/WhiteSpace.h>
#include <QuorvantisLib/engine/BlockingOperation.h>
#include <QuorvantisProduct/model/RetainedTranscriptionAudio.h>
#include <QuorvantisProduct/model/ScopedWorkTicket.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <QPointer>

namespace {

using TranscriptionRetryKind = TranscriptionRetryError::Kind;

// Runs recognition again over an entry's stored audio and swaps in the text only if entry and
// audio are still what they were at the start. retryTranscription and retranscribe differ in
// intent alone; transcribeSavedAudio binds the preferences into a recognizer, and
// recoverTranscription admits the entry, fingerprints the audio, recognizes, fingerprints again
// and writes. Two scope classes undo the session and the driver's m_transcriptionRetryID on return
// and on throw alike. The driver can go while audio is read or recognized, so a QPointer is
// checked after each of those waits.
bool isEligible(const RecordingItem &entry, TranscriptionRetryIntent intent)
{
    if (!entry.isSaved)
        return false;
    const std::optional<RecordingTranscriptionState> &state = entry.transcriptionState;
    switch (intent) {
    case TranscriptionRetryIntent::recover:
        // Interrupted covers the entries that saveTranscript stored with a hosted limit. An entry
        // without a state equals neither value and is refused here.
        return state == RecordingTranscriptionState::failed || state == RecordingTranscriptionState::interrupted;
    case TranscriptionRetryIntent::retranscribe:
        // An entry without a state counts as finished if it has text; without text it is eligible
        // for neither intent.
        return state == RecordingTranscriptionState::complete || (!state && !entry.text().isEmpty());
    }
    return false;
}

// Reads the fingerprint of `url` on the blocking pool.
QFuture<RetainedTranscriptionAudio> fingerprintOf(const QUrl &url, const CancellationToken &cancellation)
{
    // The lambda owns copies of the URL and the token, since it may still run after this function
    // has returned.
    return BlockingOperation::run([url, cancellation] { return RetainedTranscriptionAudio(url, cancellation); });
}

// Cancels a provider session when it goes: the retry's session never outlives its call.
class SessionCancellation {
public:
    explicit SessionCancellation(std::shared_ptr<RecordingTranscriptionSession> session)
        : m_session(std::move(session))
    {
    }
    // A copy would cancel the session when it went, while the original still needs it.
    SessionCancellation(const SessionCancellation &) = delete;
    SessionCancellation &operator=(const SessionCancellation &) = delete;
    // Runs after a successful finish too, and possibly after the token's callback has cancelled
    // already, so the session's cancel() has to bear both.
    ~SessionCancellation() { m_session->cancel(); }

private:
    const std::shared_ptr<RecordingTranscriptionSession> m_session;
};

} // namespace

// Clears the driver's running retry on every way out, unless another has taken its place.
class PublicEngineDriver::RunningRetry {
public:
    // Setting the ID is what makes admittedRetryEntry answer busy to a second retry.
    explicit RunningRetry(PublicEngineDriver &driver)
        : m_driver(&driver)
        , m_ticket(driver.m_terminationWork)
    {
        driver.m_transcriptionRetryID = m_id;
    }
    RunningRetry(const RunningRetry &) = delete;
    RunningRetry &operator=(const RunningRetry &) = delete;
    ~RunningRetry()
    {
        // The driver may have been destroyed before the coroutine that holds this object, in which
        // case there is no ID left to clear.
        if (m_driver && m_driver->m_transcriptionRetryID == m_id)
            m_driver->m_transcriptionRetryID.reset();
    }

private:
    const QPointer<PublicEngineDriver> m_driver;
    const QUuid m_id = QUuid::createUuid();
    // Members are destroyed after the destructor's body, so the retry ID is cleared before the
    // ticket is given up.
    const ScopedWorkTicket m_ticket;
};

// An unknown ID and an entry without audio give the same empty answer.
std::optional<QUrl> PublicEngineDriver::capturedAudioURL(const QString &id) const
{
    const RecordingItem *entry = firstEntry(id);
    return entry ? entry->audioURL : std::nullopt;
}

QCoro::Task<void> PublicEngineDriver::retryTranscription(QString id, ProductPreferences preferences,
                                                         OperationScope scope, CancellationToken cancellation)
{
    return transcribeSavedAudio(std::move(id), std::move(preferences), TranscriptionRetryIntent::recover,
                                std::move(scope), std::move(cancellation));
}

// Takes the same path as retryTranscription, but admits complete entries where that one admits
// failed or interrupted ones.
QCoro::Task<void> PublicEngineDriver::retranscribe(QString id, ProductPreferences preferences, OperationScope scope,
                                                   CancellationToken cancellation)
{
    return transcribeSavedAudio(std::move(id), std::move(preferences), TranscriptionRetryIntent::retranscribe,
                                std::move(scope), std::move(cancellation));
}

QCoro::Task<void> PublicEngineDriver::transcribeSavedAudio(QString id, ProductPreferences preferences,
                                                           TranscriptionRetryIntent intent, OperationScope scope,
                                                           CancellationToken cancellation)
{
    enterCall(cancellation);
    // Refused before admission, so no retry ID is set and the entry stays as it was.
    if (preferences.mode == TranscriptionMode::hosted)
        throw TranscriptionRetryError(TranscriptionRetryKind::unavailable);
    // The preferences are this call's own copy: both switches are off for the provider built
    // below, and the caller's settings stay as they are.
    preferences.autoPaste = false;
    preferences.ollamaEnabled = false;
    // The recognizer holds the driver weakly: it may outlive it.
    Recognizer recognize = [self = QPointer<PublicEngineDriver>(this), preferences](RecordingItem entry,
                                                                                    CancellationToken token) {
        if (!self)
            throw CancellationError();
        return recognizeSavedAudio(self->m_providerFactory(preferences), std::move(entry), preferences.language,
                                   std::move(token));
    };
    QCoro::Task<void> recovered =
        recoverTranscription(std::move(id), intent, std::move(recognize), std::move(scope), std::move(cancellation));
    co_await recovered;
}

// Has to stay a static member: the recognizer calls it without capturing `this`. It works only on
// its by-value parameters, so it can run on when the driver is gone.
QCoro::Task<QString> PublicEngineDriver::recognizeSavedAudio(std::shared_ptr<RecordingTranscriptionProvider> provider,
                                                             RecordingItem entry, QString language,
                                                             CancellationToken cancellation)
{
    // The text callback does nothing, as only the final result is used.
    const std::shared_ptr<RecordingTranscriptionSession> session =
        provider->makeSession({.captureID = entry.id, .language = language}, [](const QString &) {});
    const SessionCancellation cancelledAfterwards(session);
    // Declared after the guard above, so it is destroyed first: the token's callback is
    // unregistered before the guard cancels the session.
    const CancellationRegistration cancelledAtOnce = cancellation.onCancel([session] { session->cancel(); });
    cancellation.throwIfCancelled();
    // The duration counts in seconds: an entry of 2.5 is passed on as 2.5 s. The empty URL is only
    // a fallback, since admittedRetryEntry refuses entries without audio.
    QCoro::Task<RecordingProviderResult> finished = session->finish({.captureID = entry.id,
                                                                     .audioURL = entry.audioURL.value_or(QUrl()),
                                                                     .duration = std::chrono::duration<double>(entry.duration),
                                                                     .language = language});
    const RecordingProviderResult result = co_await finished;
    co_return result.rawText;
}

// The order of the checks decides the error: while the driver is busy, even an unknown ID is
// answered with busy. The entry is returned as a copy, because the list can change during the
// caller's waits.
RecordingItem PublicEngineDriver::admittedRetryEntry(const QString &id, TranscriptionRetryIntent intent) const
{
    // An inactive driver counts as busy as well, while a missing engine does not stand in the way.
    if (!m_active || m_transcriptionRetryID || (m_engine && !m_engine->canStartRecording()) || m_preparingCapture
        || m_discardingCapture || m_recoveryTask.isValid() || hasUnresolvedCapture() || hasUnsavedRecordings())
        throw TranscriptionRetryError(TranscriptionRetryKind::busy);
    const RecordingItem *entry = firstEntry(id);
    if (!entry)
        throw TranscriptionRetryError(TranscriptionRetryKind::notFound);
    if (!isEligible(*entry, intent))
        throw TranscriptionRetryError(TranscriptionRetryKind::unavailable);
    if (!entry->audioURL)
        throw TranscriptionRetryError(TranscriptionRetryKind::audioUnavailable);
    return *entry;
}

QCoro::Task<void> PublicEngineDriver::recoverTranscription(QString id, TranscriptionRetryIntent intent,
                                                           Recognizer recognize, OperationScope scope,
                                                           CancellationToken cancellation)
{
    enterCall(cancellation);
    // Nothing suspends between this admission and the construction of RunningRetry, so a second
    // call cannot be admitted in between.
    const RecordingItem entry = admittedRetryEntry(id, intent);
    const QUrl audioURL = *entry.audioURL;
    const QUuid generation = m_lifecycle;
    const QPointer<PublicEngineDriver> self(this);
    const RunningRetry running(*this);
    QCoro::Task<bool> looking = savedCaptureAudioExists(audioURL, id);
    const bool audioSaved = co_await std::move(looking);
    if (!self)
        throw CancellationError();
    if (!audioSaved)
        throw TranscriptionRetryError(TranscriptionRetryKind::audioUnavailable);

    // Read before recognition starts, so that the second reading can show whether the file was
    // replaced while the recognizer ran.
    const SharedTask<RetainedTranscriptionAudio> firstReading(fingerprintOf(audioURL, cancellation));
    const RetainedTranscriptionAudio before = co_await firstReading;
    if (!self)
        throw CancellationError();
    QCoro::Task<QString> recognized = recognize(entry, cancellation);
    const QString text = co_await recognized;
    // A recognizer may return text despite a cancelled token; that text must not reach the entry.
    cancellation.throwIfCancelled();
    if (!self)
        throw CancellationError();

    // Uses the driver through `this`, so it may be called only after a check of `self`. The entry
    // must still equal the snapshot taken at admission, under the same lifecycle and without its
    // ID having been marked deleted.
    const auto unchanged = [&] {
        const RecordingItem *current = firstEntry(id);
        return isCurrent(generation) && !m_deletedHostedIDs.contains(id) && current && *current == entry;
    };
    if (!unchanged())
        throw TranscriptionRetryError(TranscriptionRetryKind::changed);
    QCoro::Task<bool> lookingAgain = savedCaptureAudioExists(audioURL, id);
    const bool stillSaved = co_await std::move(lookingAgain);
    if (!self)
        throw CancellationError();
    // Audio missing at the start is reported as unavailable; audio that vanished since then counts
    // as a change.
    if (!stillSaved)
        throw TranscriptionRetryError(TranscriptionRetryKind::changed);
    const SharedTask<RetainedTranscriptionAudio> secondReading(fingerprintOf(audioURL, cancellation));
    const RetainedTranscriptionAudio after = co_await secondReading;
    cancellation.throwIfCancelled();
    if (!self)
        throw CancellationError();
    // The entry is compared once more because it could be edited during the two waits since the
    // first check.
    if (after != before || !unchanged())
        throw TranscriptionRetryError(TranscriptionRetryKind::changed);
    // Trimming serves this test only; the text is stored with its white space. Throwing here
    // leaves the old text in place.
    if (trimmedOfUnicodeWhiteSpace(text).isEmpty())
        throw TranscriptionRetryError(TranscriptionRetryKind::noSpeech);

    // The new text is in memory at once, so that a write handed over meanwhile holds it too, and
    // the file is written on the writer's thread.
    RecordingItem retried = entry;
    // Going from "a" to "b" appends "a" to the earlier transcripts; an empty or identical old text
    // adds nothing.
    const QString previous = retried.text();
    if (!previous.isEmpty() && previous != text)
        retried.previousTranscripts = retried.previousTranscripts.value_or(QStringList()) << previous;
    retried.segments = {TranscriptSegment{.id = QUuid::createUuid(), .start = 0, .text = text}};
    retried.transcriptionState = RecordingTranscriptionState::complete;
    retried.hostedTranscriptLimit = std::nullopt;
    // firstEntry cannot be null here: unchanged() has just found the entry and nothing has
    // suspended since. The pointer difference gives the index needed to write into the list.
    m_recordings[firstEntry(id) - m_recordings.constData()] = retried;
    const LibraryWriter::Write write = m_libraryWriter->write({m_recordings, m_receipts});
    QCoro::Task<bool> saving = librarySaved(write);
    if (!co_await std::move(saving)) {
        // Not in the file: the entry gets its old text back, unless it changed meanwhile, and the
        // write's own error is the answer.
        if (const RecordingItem *current = firstEntry(id); current && *current == retried)
            m_recordings[current - m_recordings.constData()] = entry;
        const SharedTask<void> failed(write.done);
        co_await failed;
    }
    // An enhancement still waiting under this ID belongs to the replaced text;
    // announceSavedTranscript would otherwise apply it to the new one.
    m_pendingEnhancements.remove(id);
    send(DriverEvent::library(m_recordings, scope));
    if (m_activeCaptureID == entry.id)
        answerCaptureFailure(scope);
}
