// SPDX-License-Identifier: GPL-3.0-or-later
// The session's edits of the Library: refresh, rename and delete.
#include "PublicEngineDriver.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <QPointer>

namespace {

const QString kNoLongerAvailable = QStringLiteral("This recording is no longer available.");
const QString kStillTranscribing = QStringLiteral("Finish or discard transcription before deleting this recording.");

} // namespace

QCoro::Task<void> PublicEngineDriver::refresh(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    if (m_transcriptionRetryID)
        throw TranscriptionRetryError(TranscriptionRetryError::Kind::busy);
    const QPointer<PublicEngineDriver> self(this);
    QCoro::Task<void> recovered = recoverCaptures(nullptr, scope);
    co_await recovered;
    cancellation.throwIfCancelled();
    if (!self || !m_active)
        throw CancellationError();
    send(DriverEvent::library(m_recordings, scope));
    send(DriverEvent::pasteHistory(m_receipts, scope));
}

// The new title is in memory at once, so that a write handed over meanwhile holds it too, and the
// file is written on the writer's thread: the main thread never waits on the Library's disk.
QCoro::Task<void> PublicEngineDriver::rename(QString id, QString title, OperationScope, CancellationToken cancellation)
{
    enterCall(cancellation);
    if (m_transcriptionRetryID)
        throw TranscriptionRetryError(TranscriptionRetryError::Kind::busy);
    const RecordingItem *entry = firstEntry(id);
    if (!entry)
        throw ProductError(kNoLongerAvailable);
    const QString previous = std::exchange(m_recordings[entry - m_recordings.constData()].title, title);
    const bool wasAutomatic = m_automaticCaptureTitles.remove(id);
    const LibraryWriter::Write write = m_libraryWriter->write({m_recordings, m_receipts});
    QCoro::Task<bool> saving = librarySaved(write);
    if (co_await std::move(saving))
        co_return;
    // Not in the file: the entry gets its title back, unless it changed meanwhile, and the write's
    // own error is the answer.
    const auto renamed = std::find_if(m_recordings.begin(), m_recordings.end(),
                                      [&](const RecordingItem &item) { return item.id == id && item.title == title; });
    if (renamed != m_recordings.end()) {
        renamed->title = previous;
        if (wasAutomatic)
            m_automaticCaptureTitles.insert(id);
    }
    const SharedTask<void> failed(write.done);
    co_await failed;
}

QCoro::Task<void> PublicEngineDriver::deleteRecording(QString id, OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    if (m_resolvingCapture || m_transcriptionRetryID)
        throw ProductUpdateError(ProductUpdateError::Kind::busy);
    const RecordingItem *found = firstEntry(id);
    if (!found)
        co_return;
    const std::optional<QUrl> audioAtStart = found->audioURL;
    if (m_activeCaptureID == id && m_engine && !m_engine->canStartRecording())
        throw ProductError(kStillTranscribing);
    const QPointer<PublicEngineDriver> self(this);
    QCoro::Task<void> discarded = discardRecovery(id);
    co_await discarded;
    cancellation.throwIfCancelled();
    if (!self)
        throw CancellationError();
    // The entry as it is now: its audio may have been recovered meanwhile.
    const RecordingItem *current = firstEntry(id);
    QCoro::Task<void> removing = removeLocalRecording(id, current ? current->audioURL : audioAtStart, scope);
    co_await std::move(removing);
}

QCoro::Task<void> PublicEngineDriver::discardRecovery(QString id)
{
    const QUuid generation = m_lifecycle;
    const QPointer<PublicEngineDriver> self(this);
    if (const std::shared_ptr<CaptureJournal> journal = m_captureJournal;
        journal && m_activeCaptureID == id && journal->isUnresolved()) {
        const SharedTask<void> discarded(journal->discard());
        co_await discarded;
        if (!self)
            throw CancellationError();
    }
    const auto listed = m_recoveriesAwaitingRetention.find(id);
    const std::vector<std::shared_ptr<CaptureJournal::Recovery>> waiting =
        listed == m_recoveriesAwaitingRetention.end() ? std::vector<std::shared_ptr<CaptureJournal::Recovery>>()
                                                      : listed->second;
    for (const std::shared_ptr<CaptureJournal::Recovery> &recovery : waiting) {
        const SharedTask<void> retired(recovery->retire());
        co_await retired;
    }
    if (!self || !m_active || m_lifecycle != generation)
        throw CancellationError();
}
