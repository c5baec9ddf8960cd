// SPDX-License-Identifier: GPL-3.0-or-later
// Saving an unresolved capture again, or discarding what its journal holds, and their guards.
#include "PublicEngineDriver.h"
#include "LibraryAudioCalls.h"

#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ScopedWorkTicket.h>

#include <QFile>
#include <QPointer>

#include <cerrno>
#include <sys/stat.h>

namespace {

const QString kAudioNotChecked = QStringLiteral("The saved audio could not be checked. Its recovery copy was kept.");
const QString kNoRecoverableAudio = QStringLiteral(
    "No recoverable audio was found. You can discard this capture; saved Library audio will remain.");
const QString kSavedRecordingChanged = QStringLiteral("The saved recording changed. Retry saving again.");
const QString kCaptureNotSaved = QStringLiteral("The capture could not be saved. Its audio was kept for another retry.");

// Gives 0 when something exists at the path, or the errno value of the failed call. lstat looks at
// a symbolic link itself rather than its target, so a link whose target is gone still counts as
// existing.
int linkStatus(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? 0 : errno;
}

} // namespace

QCoro::Task<bool> PublicEngineDriver::savedCaptureAudioExists(QUrl audioURL, QString id) const
{
    const RecordingItem *entry = firstEntry(id);
    // The callable captures copies of the directory, the id, the URLs and the status function, so
    // it needs neither the driver nor its list of recordings while it runs.
    QCoro::Task<bool> checking = library_audio_calls::run(
        [directory = m_directory, id, entryAudio = entry ? entry->audioURL : std::nullopt, audioURL,
         status = m_pathStatus ? m_pathStatus : PathStatus(&linkStatus)] {
            checkHostedDeletionOf(directory, id, entryAudio, audioURL, AudioOutside::refused);
            const int failure = status(audioURL.toLocalFile());
            if (failure == 0)
                return true;
            // Only ENOENT means that the audio is gone. An error such as EACCES or EIO leaves the
            // question open and throws, because answering false would make retryCaptureSaving turn
            // to the journal as if the Library had no audio.
            if (failure == ENOENT)
                return false;
            throw ProductError(kAudioNotChecked);
        },
        m_scheduler);
    co_return co_await std::move(checking);
}

// Marks a capture resolution as running, with a work ticket, until it goes.
class PublicEngineDriver::RunningResolution {
public:
    // Setting the mark makes requireCaptureResolutionReady throw busy, so callers run that guard
    // first and construct this object afterwards.
    explicit RunningResolution(PublicEngineDriver &driver)
        : m_ticket(driver.m_terminationWork)
        , m_driver(&driver)
    {
        driver.m_resolvingCapture = true;
    }
    RunningResolution(const RunningResolution &) = delete;
    RunningResolution &operator=(const RunningResolution &) = delete;
    // The mark goes before the ticket.
    ~RunningResolution()
    {
        // The pointer is null when the driver was destroyed while the resolution was waiting;
        // there is then no mark left to clear.
        if (m_driver)
            m_driver->m_resolvingCapture = false;
    }

private:
    // Being a member, the ticket is released only after the destructor's body has cleared the
    // mark.
    const ScopedWorkTicket m_ticket;
    const QPointer<PublicEngineDriver> m_driver;
};

// Throws busy unless the driver is active and no other capture work is under way. Having no engine
// is accepted; an existing one must be able to start a recording.
void PublicEngineDriver::requireCaptureResolutionReady() const
{
    if (!m_active || m_resolvingCapture || !m_terminationWork->isIdle() || (m_engine && !m_engine->canStartRecording())
        || m_preparingCapture || m_discardingCapture || m_recoveryTask.isValid())
        throw ProductUpdateError(ProductUpdateError::Kind::busy);
}

// With no unresolved capture this returns quietly, before the busy guard. The local shared pointer
// keeps the journal alive over the wait, even if the driver's own pointer changes meanwhile.
QCoro::Task<void> PublicEngineDriver::discardCaptureRecovery(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    const std::shared_ptr<CaptureJournal> journal = m_captureJournal;
    if (!journal || !hasUnresolvedCapture())
        co_return;
    requireCaptureResolutionReady();
    const QPointer<PublicEngineDriver> self(this);
    const RunningResolution running(*this);

    const SharedTask<void> discarded(journal->discard());
    co_await discarded;
    // The driver may have been destroyed during the wait, so no member is touched without this
    // check.
    if (self)
        send(DriverEvent::library(m_recordings, scope));
}

// Takes one of two routes. If a saved entry's audio still exists, the audio and the library file
// are confirmed and the journal is discarded; otherwise the capture is rebuilt from the journal.
// For example, a saved entry whose file gives ENOENT goes to recovery when the manifest has 4096
// committed bytes, and fails with kNoRecoverableAudio when it has 0.
QCoro::Task<void> PublicEngineDriver::retryCaptureSaving(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    const std::shared_ptr<CaptureJournal> journal = m_captureJournal;
    if (!journal || !hasUnresolvedCapture())
        co_return;
    requireCaptureResolutionReady();
    const QPointer<PublicEngineDriver> self(this);
    const RunningResolution running(*this);
    const QUuid generation = m_lifecycle;
    // Repeated after the waits below, since the driver, its generation or the cancellation state
    // can change during each. The pointer is tested first because the validation is a member call.
    const auto requireContext = [&](const QString &id) {
        if (!self)
            throw CancellationError();
        validateCaptureSavingContext(generation, id, cancellation);
    };

    journal->interrupt();
    const SharedTask<std::optional<CaptureJournal::Manifest>> reading(journal->interruptedManifest());
    const std::optional<CaptureJournal::Manifest> manifest = co_await reading;
    // Only the driver's existence can be tested here: the full context check needs the capture id,
    // which comes from the manifest.
    if (!self)
        throw CancellationError();
    if (!manifest)
        throw ProductError(kNoRecoverableAudio);
    const QString id = manifest->captureID;
    requireContext(id);

    const RecordingItem *saved = firstSavedEntry(id);
    // The URL is copied because `saved` points into m_recordings and may dangle once the list
    // changes during a wait.
    const std::optional<QUrl> savedAudio = saved ? saved->audioURL : std::nullopt;
    bool audioSaved = false;
    if (savedAudio) {
        QCoro::Task<bool> looking = savedCaptureAudioExists(*savedAudio, id);
        audioSaved = co_await std::move(looking);
        requireContext(id);
    }
    if (audioSaved) {
        const QUrl audio = *savedAudio;
        const QUrl library = QUrl::fromLocalFile(LibraryArchive::filePath(m_directory));
        if (const std::function<QCoro::Task<void>()> barrier = m_beforeRetentionBarrier) {
            QCoro::Task<void> passed = barrier();
            co_await std::move(passed);
        }
        // Confirmation must finish before the discard below, since the journal is the remaining
        // copy if the audio or library file did not reach the disk.
        const SharedTask<void> confirmed(CaptureJournal::confirmRetention(audio, library));
        co_await confirmed;
        requireContext(id);
        // Looked up afresh after the wait. If the entry was deleted, marked unsaved or given other
        // audio, the file just confirmed is no longer the one in use, and the journal is kept.
        saved = firstSavedEntry(id);
        if (!saved || saved->audioURL != audio)
            throw ProductError(kSavedRecordingChanged);
        const SharedTask<void> discarded(journal->discard());
        co_await discarded;
        requireContext(id);
    } else {
        if (manifest->committedBytes <= 0)
            throw ProductError(kNoRecoverableAudio);
        QCoro::Task<void> recovered = recoverCaptures(journal, scope);
        co_await recovered;
        if (!self)
            throw CancellationError();
        // Recovery that ends without an exception is not taken as success; the journal itself must
        // no longer be unresolved.
        if (journal->isUnresolved())
            throw ProductError(kCaptureNotSaved);
        requireContext(id);
    }
    send(DriverEvent::library(m_recordings, scope));
    // The journal is the current capture's: whatever its engine failed with, the audio is saved.
    answerCaptureFailure(scope);
}

// Entries that retentionFailed marked as unsaved do not match. The result points into
// m_recordings, or is null, and holds only until that list changes.
const RecordingItem *PublicEngineDriver::firstSavedEntry(const QString &id) const
{
    const auto entry = std::find_if(m_recordings.cbegin(), m_recordings.cend(),
                                    [&](const RecordingItem &item) { return item.id == id && item.isSaved; });
    return entry == m_recordings.cend() ? nullptr : &*entry;
}
