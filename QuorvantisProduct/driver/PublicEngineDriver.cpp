// SPDX-License-Identifier: GPL-3.0-or-later
#include "PublicEngineDriver.h"

#include "PasteRetention.h"

#include <QuorvantisFoundation/BackgroundWrites.h>
#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/ErrorDescription.h>
#include <QuorvantisFoundation/WhiteSpace.h>
#include <QuorvantisLib/engine/RecordingEngine.h>
#include <QuorvantisProduct/capture/CaptureStartLimit.h>
#include <QuorvantisProduct/capture/PreparingProvider.h>
#include <QuorvantisProduct/model/OriginStation.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/session/SessionTask.h>

#include <algorithm>


namespace {

const QString kUnsavedLibrary =
    QStringLiteral("An unsaved transcript is still held on this computer. Resolve it before replacing the Library.");
const QString kEnhancementNotSaved =
    QStringLiteral("Text enhancement finished, but could not be saved. The original transcript was kept.");

PublicEngineDriver::EngineFactory defaultEngineFactory(RecordingEngineOperations operations, Scheduler &scheduler)
{
    return [operations = std::move(operations), &scheduler](const RecordingEngineHome &home,
                                                             std::shared_ptr<RecordingTranscriptionProvider> provider) {
        return std::make_unique<RecordingEngine>(home, std::move(provider), operations, scheduler);
    };
}

// The folder's Library file once every write handed over for it has ended, a retired driver's
// included; none when it has no file.
std::optional<LibraryArchive> libraryOnceWritten(const QString &directory)
{
    waitForFolderWrites(directory);
    return LibraryArchive::read(directory);
}

// The Library as read: an entry still pending was cut off, so it is held as interrupted. The
// list is changed only when one is: a large Library read elsewhere is taken over, never copied.
QList<RecordingItem> loadedRecordings(QList<RecordingItem> recordings)
{
    const auto isPending = [](const RecordingItem &entry) {
        return entry.transcriptionState == RecordingTranscriptionState::pending;
    };
    if (std::none_of(recordings.cbegin(), recordings.cend(), isPending))
        return recordings;
    for (RecordingItem &entry : recordings) {
        if (isPending(entry))
            entry.transcriptionState = RecordingTranscriptionState::interrupted;
    }
    return recordings;
}

} // namespace

PublicEngineDriver::PublicEngineDriver(Configuration configuration)
    : PublicEngineDriver(configuration, libraryOnceWritten(configuration.stateDirectory).value_or(LibraryArchive {}))
{
}

PublicEngineDriver::PublicEngineDriver(Configuration configuration, LibraryArchive library)
    : m_providerFactory(std::move(configuration.providerFactory))
    , m_pasteTargetSnapshot(std::move(configuration.pasteTargetSnapshot))
    , m_stationSnapshot(configuration.stationSnapshot ? std::move(configuration.stationSnapshot)
                                                      : StationSnapshot(&OriginStation::current))
    , m_originDirectory(configuration.originDirectory.value_or(configuration.stateDirectory))
    , m_engineFactory(defaultEngineFactory(std::move(configuration.engineOperations), *configuration.scheduler))
    , m_directory(configuration.stateDirectory)
    , m_scheduler(*configuration.scheduler)
    , m_libraryWriter(std::make_unique<LibraryWriter>(m_directory))
{
    // The lists read are taken over, not copied.
    m_recordings = loadedRecordings(std::move(library.recordings));
    m_receipts = std::move(library.receipts);
}

PublicEngineDriver::~PublicEngineDriver() = default;

LibraryArchive PublicEngineDriver::preparedLibrary(const QString &directory, const ProductPreferences &preferences,
                                                   ReferenceDate now)
{
    LibraryArchive library = libraryOnceWritten(directory).value_or(LibraryArchive {});
    library.recordings = loadedRecordings(std::move(library.recordings));
    QList<PasteReceipt> retained = retainedPasteReceipts(library.receipts, preferences, now);
    if (retained != library.receipts) {
        library.receipts = std::move(retained);
        library.write(directory);
    }
    return library;
}

QFuture<LibraryArchive> PublicEngineDriver::prepareLibraryInBackground(const QString &directory,
                                                                       const ProductPreferences &preferences,
                                                                       ReferenceDate now)
{
    return libraryPreparations().run([directory, preferences, now] { return preparedLibrary(directory, preferences, now); });
}

BlockingPool &PublicEngineDriver::libraryPreparations()
{
    // One at a time: a launch prepares one Library, a change of Library the next.
    static BlockingPool preparations(QStringLiteral("quorvantis.library-preparation"), 1);
    return preparations;
}

SharedTask<void> PublicEngineDriver::writeLibraryBehind(std::function<void(const QString &error)> whenUnsaved)
{
    return SharedTask<void>(reportUnsavedLibrary(m_libraryWriter->write({m_recordings, m_receipts}), std::move(whenUnsaved)));
}

QCoro::Task<void> PublicEngineDriver::reportUnsavedLibrary(LibraryWriter::Write write,
                                                           std::function<void(const QString &error)> whenUnsaved)
{
    const QPointer<PublicEngineDriver> self(this);
    try {
        QCoro::Task<bool> saving = librarySaved(write);
        if (co_await std::move(saving))
            co_return;
    } catch (const CancellationError &) {
        co_return;
    }
    QString error;
    try {
        const SharedTask<void> failed(write.done);
        co_await failed;
    } catch (const std::exception &failure) {
        error = errorDescription(failure);
    }
    if (self)
        whenUnsaved(error);
}

QCoro::Task<bool> PublicEngineDriver::librarySaved(LibraryWriter::Write write)
{
    const QPointer<PublicEngineDriver> self(this);
    bool written = true;
    try {
        const SharedTask<void> done(write.done);
        co_await done;
    } catch (...) {
        written = false;
    }
    // A write handed over later holds what this one held: after a failure, the answer waits until
    // every one of those has ended.
    for (quint64 handedOver = 0; !written && self && handedOver != m_libraryWriter->handedOver();) {
        handedOver = m_libraryWriter->handedOver();
        const SharedTask<void> ended(m_libraryWriter->writesEnded());
        co_await ended;
    }
    if (!self)
        throw CancellationError();
    co_return written || m_libraryWriter->hasWrittenAfter(write.sequence);
}

const RecordingItem *PublicEngineDriver::firstEntry(const QString &id) const
{
    const auto entry = std::find_if(m_recordings.cbegin(), m_recordings.cend(),
                                    [&](const RecordingItem &item) { return item.id == id; });
    return entry == m_recordings.cend() ? nullptr : &*entry;
}

QList<PasteReceipt> PublicEngineDriver::retainedReceipts(const QList<PasteReceipt> &receipts) const
{
    return retainedPasteReceipts(receipts, m_preferences,
                                 ReferenceDate::fromDateTime(m_scheduler.clock().currentDateTime()));
}

void PublicEngineDriver::updatePreferences(const ProductPreferences &preferences, const OperationScope &scope)
{
    m_preferences = preferences;
    m_active = true;
    const QList<PasteReceipt> retained = retainedReceipts(m_receipts);
    if (retained == m_receipts)
        return;
    const QList<PasteReceipt> before = std::exchange(m_receipts, retained);
    send(DriverEvent::pasteHistory(m_receipts, scope));
    writeLibraryBehind([this, before, retained, scope](const QString &error) {
        // The history the file still holds comes back, unless it changed meanwhile.
        if (m_receipts == retained) {
            m_receipts = before;
            send(DriverEvent::pasteHistory(m_receipts, scope));
        }
        send(DriverEvent::failure(error, scope));
    });
}

QCoro::Task<void> PublicEngineDriver::replaceArchive(const QList<RecordingItem> &recordings,
                                                   const QList<PasteReceipt> &receipts, const OperationScope &scope,
                                                   const Announcing &announcing)
{
    if (m_transcriptionRetryID || hasUnsavedRecordings() || hasUnresolvedCapture())
        throw ProductError(kUnsavedLibrary);
    // In memory and announced at once, so that a write handed over meanwhile holds the lists too;
    // the file is written on the writer's thread.
    const ArchiveChange change{.recordingsBefore = std::exchange(m_recordings, recordings),
                               .receiptsBefore = std::exchange(m_receipts, retainedReceipts(receipts)),
                               .recordings = m_recordings,
                               .receipts = m_receipts};
    const auto announce = [this, &scope] {
        send(DriverEvent::library(m_recordings, scope));
        send(DriverEvent::pasteHistory(m_receipts, scope));
    };
    announcing ? announcing(announce) : announce();
    return replacedArchiveSaved(m_libraryWriter->write({m_recordings, m_receipts}), change, scope, announcing);
}

QCoro::Task<void> PublicEngineDriver::replacedArchiveSaved(LibraryWriter::Write write, ArchiveChange change,
                                                           OperationScope scope, Announcing announcing)
{
    QCoro::Task<bool> saving = librarySaved(write);
    if (co_await std::move(saving))
        co_return;
    // Not in the file: each list comes back, unless it changed meanwhile, and the write's own error
    // is the answer.
    const auto putBack = [&] {
        if (m_recordings == change.recordings) {
            m_recordings = change.recordingsBefore;
            send(DriverEvent::library(m_recordings, scope));
        }
        if (m_receipts == change.receipts) {
            m_receipts = change.receiptsBefore;
            send(DriverEvent::pasteHistory(m_receipts, scope));
        }
    };
    announcing ? announcing(putBack) : putBack();
    const SharedTask<void> failed(write.done);
    co_await failed;
}

void PublicEngineDriver::applyEnhancement(const QString &captureID, const QString &text)
{
    if (!m_active || m_deletedHostedIDs.contains(captureID) || trimmedOfUnicodeWhiteSpace(text).isEmpty())
        return;
    const auto entry = std::find_if(m_recordings.cbegin(), m_recordings.cend(),
                                    [&](const RecordingItem &item) { return item.id == captureID; });
    if (entry == m_recordings.cend()
        || (entry->transcriptionState && entry->transcriptionState != RecordingTranscriptionState::complete)) {
        m_pendingEnhancements.insert(captureID, text);
        return;
    }

    // In memory at once, so that a write handed over meanwhile holds it too; the file is written
    // on the writer's thread.
    const qsizetype index = entry - m_recordings.cbegin();
    const RecordingItem original = *entry;
    RecordingItem &enhanced = m_recordings[index];
    if (!enhanced.rawText)
        enhanced.rawText = enhanced.text();
    enhanced.segments = {TranscriptSegment{.id = QUuid::createUuid(), .start = 0, .text = text}};
    const RecordingItem applied = enhanced;
    send(DriverEvent::library(m_recordings));
    writeLibraryBehind([this, original, applied](const QString &) {
        // The original transcript comes back, unless the entry changed meanwhile.
        const auto current = std::find(m_recordings.begin(), m_recordings.end(), applied);
        if (current != m_recordings.end()) {
            *current = original;
            send(DriverEvent::library(m_recordings));
        }
        send(DriverEvent::failure(kEnhancementNotSaved));
    });
}

void PublicEngineDriver::markCaptureIncomplete(RecordingTranscriptionState state, const OperationScope &scope)
{
    if (!m_activeCaptureID)
        return;
    const auto entry = std::find_if(m_recordings.begin(), m_recordings.end(), [&](const RecordingItem &item) {
        return item.id == *m_activeCaptureID && item.transcriptionState == RecordingTranscriptionState::pending;
    });
    if (entry == m_recordings.end())
        return;

    // Closed in memory and announced at once, so that a write handed over meanwhile holds it too;
    // the file is written on the writer's thread.
    entry->transcriptionState = state;
    entry->isSaved = true;
    const RecordingItem closed = *entry;
    send(DriverEvent::library(m_recordings, scope));
    m_captureClosing = writeLibraryBehind([this, closed, scope](const QString &) {
        // The entry stays, unsaved, unless it changed meanwhile; told now, so that the refusals an
        // unsaved entry brings later are not the first word of it.
        const auto current = std::find(m_recordings.begin(), m_recordings.end(), closed);
        if (current != m_recordings.end()) {
            current->isSaved = false;
            send(DriverEvent::library(m_recordings, scope));
        }
        send(DriverEvent::failure(entryNotSaved(), scope));
    });
}

QString PublicEngineDriver::entryNotSaved()
{
    return QStringLiteral("Audio remains on this computer, but saving its Library entry failed.");
}

bool PublicEngineDriver::hasUnsavedRecordings() const
{
    return std::any_of(m_recordings.cbegin(), m_recordings.cend(), [](const RecordingItem &item) { return !item.isSaved; });
}

bool PublicEngineDriver::hasUnresolvedCapture() const
{
    // A journal that failed before any audio reached it (a full disk as the capture began, say)
    // holds nothing to save again: it does not keep the next capture waiting for a resolution.
    return m_resolvingCapture
        || (m_captureJournal && m_captureJournal->isUnresolved() && m_captureJournal->hasWrittenAudio());
}

bool PublicEngineDriver::isReadyForApplicationTermination() const
{
    // A capture that waits for Retry saving or Discard capture has its audio in its journal, which
    // the next launch recovers: it does not hold a quit, unlike a Retry saving or a discard under way.
    return !m_transcriptionRetryID && m_terminationWork->isIdle() && (!m_engine || m_engine->canStartRecording())
        && !m_preparingCapture && !m_discardingCapture && (!m_recoveryTask.isValid() || m_recoveryUnanswered)
        && !hasUnsavedRecordings()
        && !m_resolvingCapture;
}

void PublicEngineDriver::limitWaitsForApplicationTermination()
{
    if (const std::shared_ptr<PreparingProvider> preparing = m_preparingProvider.lock())
        preparing->limitForQuit();
    if (const std::shared_ptr<CaptureStartLimit> limit = m_captureStartLimit.lock())
        limit->limitForQuit();
}

QCoro::Task<void> PublicEngineDriver::prepareForApplicationTermination(OperationScope, CancellationToken cancellation)
{
    enterCall(cancellation);
    if (!isReadyForApplicationTermination())
        throw ProductUpdateError(ProductUpdateError::Kind::busy);
    // The Library file holds the newest transcript, or its entry is unsaved, which the session
    // sees before it lets the application end.
    const SharedTask<void> announced = m_transcriptAnnouncement;
    if (const auto journal = m_captureJournal) {
        // A failure the journal recorded before the quit was asked ended its capture, which said
        // so; what the journal committed stays for the next launch, and a quit keeps nothing more
        // by staying open. One first met by this wait is still the quit's to report.
        const bool failedBefore = journal->failure() != nullptr;
        try {
            const SharedTask<void> written(journal->waitForPendingWrites());
            co_await written;
        } catch (...) {
            if (!failedBefore)
                throw;
        }
        cancellation.throwIfCancelled();
    }
    if (announced.isValid()) {
        co_await announced;
        cancellation.throwIfCancelled();
    }
    // The capture closed last is in the file, or its entry is unsaved, which the session sees
    // before it lets the application end. A folder that does not answer by the limit loses nothing
    // by the quit: the file holds the entry as pending, with its audio, which the next launch reads
    // as interrupted.
    if (const SharedTask<void> closing = m_captureClosing; closing.isValid() && !closing.isFinished()) {
        CancellationSource limit;
        const ScheduledTimer passing = m_scheduler.schedule(kCaptureClosingLimitWhileQuitting, [limit]() mutable { limit.cancel(); });
        try {
            QCoro::Task<bool> closed = unlessCancelled<bool>(
                [closing]() -> QCoro::Task<bool> {
                    co_await closing;
                    co_return true;
                },
                limit.token());
            co_await std::move(closed);
        } catch (const CancellationError &) {
            // The limit passed.
        }
        cancellation.throwIfCancelled();
    }
}

void PublicEngineDriver::cancelBackgroundWork()
{
    markCaptureIncomplete(RecordingTranscriptionState::interrupted);
    m_active = false;
    m_lifecycle = QUuid::createUuid();
    m_preparationID = QUuid::createUuid();
    m_startPending = false;
    disconnect(m_subscription);
    m_subscription = {};
    if (m_captureJournal)
        m_captureJournal->interrupt();
    if (m_engine)
        m_engine->cancelRecording();
    // This driver's Library writes still pending are not waited for: the folder's next driver
    // hands its own to the same queue, after them, and reads the file once they have ended.
}
