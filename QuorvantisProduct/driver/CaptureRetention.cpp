// SPDX-License-Identifier: GPL-3.0-or-later
// How the driver serves a capture's preserving provider: retaining the finished audio as a
// pending Library entry, closing that entry when the provider fails, and following the
// provider's live-transcription states.
#include "PublicEngineDriver.h"

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisLib/engine/BlockingOperation.h>
#include <QuorvantisProduct/model/OriginStation.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QFile>
#include <QPointer>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString kNewRecording = QStringLiteral("New recording");
const QString kInvalidDuration = QStringLiteral("The captured audio duration is invalid.");
const QString kAudioUnavailable = QStringLiteral("The captured audio is unavailable.");
const QString kNotRegularFile = QStringLiteral("The captured audio is not a regular recording file.");

// The captured WAV, opened without following a link; it stays open while it is retained.
FileDescriptor openCapturedAudio(const QUrl &audioURL)
{
    // O_NOFOLLOW refuses a symbolic link as the last path component, O_NONBLOCK keeps the open of
    // a FIFO from waiting for a writer, and O_CLOEXEC keeps the descriptor out of programs started
    // later.
    FileDescriptor audio(::open(QFile::encodeName(audioURL.toLocalFile()).constData(),
                                O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (!audio.isValid())
        throw ProductError(kAudioUnavailable);
    struct stat status{};
    // The open descriptor is examined, not the path, so the file checked is the file held even if
    // the path is replaced. A directory or FIFO can be opened with these flags and is turned away
    // here.
    if (::fstat(audio.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw ProductError(kNotRegularFile);
    return audio;
}

// The captured WAV, held open while it is retained by whoever holds the pointer last; closed on a
// worker thread, since a close on the Library's disk can wait.
std::shared_ptr<const FileDescriptor> heldCapturedAudio(const QUrl &audioURL)
{
    return std::shared_ptr<const FileDescriptor>(new FileDescriptor(openCapturedAudio(audioURL)),
                                                 [](const FileDescriptor *audio) {
                                                     // The returned future is dropped on purpose: whoever
                                                     // releases the last pointer does not wait for the
                                                     // close.
                                                     static_cast<void>(BlockingOperation::run([audio] { delete audio; }));
                                                 });
}

// Runs `body` with the driver on the main thread, on a later turn of its loop. A driver that is
// gone by then ends it with CancellationError.
template<typename Body>
QCoro::Task<void> withDriver(QPointer<PublicEngineDriver> driver, Body body)
{
    if (!driver)
        throw CancellationError();
    const SharedTask<void> done = launch(driver.data(), [driver, body = std::move(body)]() -> QCoro::Task<void> {
        // Checked a second time because the driver can be destroyed between queueing this body and
        // the turn that runs it.
        if (!driver)
            throw CancellationError();
        QCoro::Task<void> ran = body(*driver);
        co_await ran;
    });
    co_await done;
}

// As withDriver, for callbacks that do nothing when the driver is gone.
template<typename Body>
QCoro::Task<void> ifDriverExists(QPointer<PublicEngineDriver> driver, Body body)
{
    // Swallows a CancellationError from the body as well as the one for a missing driver. Other
    // exceptions still reach the caller.
    try {
        QCoro::Task<void> ran = withDriver(std::move(driver), std::move(body));
        co_await ran;
    } catch (const CancellationError &) {
    }
}

} // namespace

// Each callback holds a weak pointer to the driver and the generation current at this call, so a
// provider that outlives its capture cannot act on a later one. For a stale generation, `retain`
// and `validate` end with CancellationError, while the failure and state callbacks change nothing.
std::shared_ptr<CapturePreservingProvider>
PublicEngineDriver::capturePreservingProvider(std::shared_ptr<RecordingTranscriptionProvider> provider,
                                              std::shared_ptr<CaptureJournal> journal)
{
    const QPointer<PublicEngineDriver> driver(this);
    const QUuid generation = m_lifecycle;
    CaptureRetention retention{
        .retain = [driver, generation](RecordingTranscriptionRequest request, ReferenceDate startedAt) {
            // The arguments are captured by value because the body runs on a later turn, after
            // this callback has returned.
            return withDriver(driver, [request, startedAt, generation](PublicEngineDriver &self) {
                return self.retainCapture(request, startedAt, generation);
            });
        },
        .validate = [driver, generation] {
            return withDriver(driver, [generation](PublicEngineDriver &self) -> QCoro::Task<void> {
                if (!self.isCurrent(generation))
                    throw CancellationError();
                co_return;
            });
        },
        .failed = [driver, generation](QString captureID, bool cancelled) {
            return ifDriverExists(driver, [captureID, cancelled, generation](PublicEngineDriver &self) -> QCoro::Task<void> {
                self.captureFailed(captureID, generation, cancelled);
                co_return;
            });
        },
        .settleTranscriptionState = [driver, generation](LiveTranscriptionState state) {
            return ifDriverExists(driver, [state, generation](PublicEngineDriver &self) -> QCoro::Task<void> {
                self.receiveTranscriptionState(state, generation);
                co_return;
            });
        },
    };
    return std::make_shared<CapturePreservingProvider>(CapturePreservingProvider::Configuration{
        .provider = std::move(provider),
        .retention = std::move(retention),
        .onTranscriptionState =
            [driver, generation](const LiveTranscriptionState &state) {
                // Posted without anything to wait for, unlike settleTranscriptionState, whose task
                // finishes only after the driver has handled the state.
                postToMainThread(driver, [state, generation](PublicEngineDriver &receiver) {
                    receiver.receiveTranscriptionState(state, generation);
                });
            },
        .journal = std::move(journal),
        .backgroundWork = m_terminationWork,
        .clock = &m_scheduler.clock(),
    });
}

// Works in a fixed order: check the request, open the audio, show the entry, write the library,
// then confirm audio and library on disk. It returns normally only when the entry is still present
// with the same audio in the same generation; every other outcome is an exception.
QCoro::Task<void> PublicEngineDriver::retainCapture(RecordingTranscriptionRequest request, ReferenceDate createdAt,
                                                    QUuid generation)
{
    const QPointer<PublicEngineDriver> self(this);
    if (!isCurrent(generation))
        throw CancellationError();
    const double duration = request.duration.count();
    // The finiteness test is needed beside the comparison: NaN <= 0 is false, so NaN would
    // otherwise pass, as would infinity.
    if (!std::isfinite(duration) || duration <= 0)
        throw ProductError(kInvalidDuration);
    validateDeletionEntry(request.captureID, request.audioURL);
    // The file calls on a worker thread: the Library's disk may not answer.
    const SharedTask<std::shared_ptr<const FileDescriptor>> opening(
        BlockingOperation::run([directory = m_directory, audioURL = request.audioURL] {
            validateDeletableAudio(directory, audioURL);
            return heldCapturedAudio(audioURL);
        }));
    // Nothing reads this pointer below. It lives in the coroutine's frame to keep the file open
    // through the write and the confirmation.
    const std::shared_ptr<const FileDescriptor> audio = co_await opening;
    if (!self || !isCurrent(generation))
        throw CancellationError();

    // Refers to the coroutine's own copy of the request, so it stays valid across the waits.
    const QString &id = request.captureID;
    // Set only after the request and its file were accepted, so a refused capture does not become
    // the active one. captureFailed compares against this id.
    m_activeCaptureID = id;
    m_automaticCaptureTitles.insert(id);
    // The entry is marked as saved before the write has happened; retentionFailed takes the mark
    // back if the write or the confirmation fails.
    const RecordingItem retained = RecordingItem::make({
        .id = id,
        .title = kNewRecording,
        .createdAt = createdAt,
        .duration = duration,
        .segments = {},
        .audioURL = request.audioURL,
        .rawText = std::nullopt,
        .isSaved = true,
        .transcriptionState = RecordingTranscriptionState::pending,
        .hostedTranscriptLimit = m_hostedTranscriptLimit,
        .originStation = m_captureOriginStation,
        .originDeviceID = m_originDeviceID,
        .previousTranscripts = std::nullopt,
    });
    // In memory before the file holds it, as a saved transcript is: the window does not wait on
    // the disk, and a write handed over meanwhile carries the entry too.
    m_recordings.removeIf([&](const RecordingItem &item) { return item.id == id; });
    // With earlier entries of this id removed first, a repeated retention leaves one entry, at the
    // front.
    m_recordings.prepend(retained);
    send(DriverEvent::library(m_recordings));
    QCoro::Task<bool> saving = librarySaved(m_libraryWriter->write({m_recordings, m_receipts}));
    // retentionFailed always throws, so the confirmation below is not reached after a failed
    // write.
    if (!co_await std::move(saving))
        retentionFailed(false, retained, generation);

    try {
        if (const std::function<QCoro::Task<void>()> barrier = m_beforeRetentionBarrier) {
            QCoro::Task<void> passed = barrier();
            co_await passed;
        }
        if (!self)
            throw CancellationError();
        const SharedTask<void> confirmed =
            CaptureJournal::confirmRetention(request.audioURL, QUrl::fromLocalFile(LibraryArchive::filePath(m_directory)));
        co_await confirmed;
        if (!self)
            throw CancellationError();
        // The list can change during the waits. Both the id and the audio must match, since an
        // entry that now refers to another file says nothing about the one just confirmed.
        const bool kept = std::any_of(m_recordings.cbegin(), m_recordings.cend(), [&](const RecordingItem &item) {
            return item.id == id && item.audioURL == request.audioURL;
        });
        if (isCurrent(generation) && kept) {
            send(DriverEvent::library(m_recordings));
            co_return;
        }
    } catch (...) {
        // While the driver exists, any error, a cancellation included, falls through to
        // retentionFailed, which decides what to report.
        if (!self)
            throw CancellationError();
    }
    // Reached after an error, a generation change, or an entry that is gone or has other audio.
    retentionFailed(true, retained, generation);
}

// Always throws. `written` tells whether the library write succeeded, which decides what a missing
// entry means. After a successful write it was removed meanwhile, so it stays removed and the call
// ends as cancelled. After a failed write it is put back, marked unsaved, so that the capture
// remains visible. Only the list in memory changes here.
void PublicEngineDriver::retentionFailed(bool written, const RecordingItem &retained, QUuid generation)
{
    if (!isCurrent(generation))
        throw CancellationError();
    const auto entry = std::find_if(m_recordings.begin(), m_recordings.end(),
                                    [&](const RecordingItem &item) { return item.id == retained.id; });
    if (written && entry == m_recordings.end())
        throw CancellationError();
    if (entry != m_recordings.end()) {
        entry->isSaved = false;
    } else {
        RecordingItem unsaved = retained;
        unsaved.isSaved = false;
        m_recordings.prepend(unsaved);
    }
    send(DriverEvent::library(m_recordings));
    throw ProductError(entryNotSaved());
}

void PublicEngineDriver::captureFailed(const QString &id, QUuid generation, bool cancelled)
{
    // A late report from an earlier generation or for another capture must not mark the active one
    // as incomplete.
    if (!isCurrent(generation) || m_activeCaptureID != id)
        return;
    markCaptureIncomplete(cancelled ? RecordingTranscriptionState::interrupted : RecordingTranscriptionState::failed);
}

void PublicEngineDriver::receiveTranscriptionState(const LiveTranscriptionState &state, QUuid generation)
{
    using Kind = LiveTranscriptionState::Kind;
    // The first state other than `available` wins: once one is stored, later ones are dropped, so
    // the original reason is not overwritten.
    if (!isCurrent(generation) || state.kind() == Kind::available
        || m_liveTranscriptionState.kind() != Kind::available || !m_engine)
        return;
    const bool capturing = m_engine->isRecording() || m_engine->isWarmingUpCapture() || m_engine->isTranscribing();
    // No speech may be reported just after the engine has failed and stopped capturing. It is
    // still accepted then, provided the capture had really started.
    const bool silentAfterFailure = state.kind() == Kind::noSpeech
        && m_engine->flowPhase().kind() == RecordingFlowPhase::Kind::failed && m_captureStarted;
    if (!capturing && !silentAfterFailure)
        return;

    // Stored before the engine is stopped, so that a publishEngineState triggered by the stop
    // already sees the reason.
    m_liveTranscriptionState = state;
    if (state.kind() == Kind::hostedLimit) {
        // A missing limit becomes 0 and fails the test, as do NaN and infinity, leaving the former
        // limit in place. A limit of 600 is stored, and retainCapture copies it into the entry.
        if (const double limit = state.limitSeconds().value_or(0); std::isfinite(limit) && limit > 0)
            m_hostedTranscriptLimit = limit;
    }
    if (state.requiresCaptureStop()) {
        // Pasting is turned off before the stop, so text from a capture cut short is not pasted.
        m_engine->setAutoPasteEnabled(false);
        if (!m_discardingCapture && m_engine->captureIsActive())
            m_engine->stopAndTranscribe();
    }
    publishEngineState();
    // Told now, while the capture goes on, not only once it has ended with this failure.
    if (const std::optional<QString> &reason = state.reason())
        send(DriverEvent::failure(*reason));
}
