// SPDX-License-Identifier: GPL-3.0-or-later
// The session's edits of the Library: refresh, rename and delete.
#include "PublicEngineDriver.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <QPointer>

namespace {

const QString kNoLongerAvailable = QStringLiteral("This recording is no longer available.");

} // namespace

QCoro::Task<void> PublicEngineDriver::refresh(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    if (m_transcriptionRetryID)
        throw TranscriptionRetryError(TranscriptionRetryError::Kind::busy);
    if (!m_active)
        throw CancellationError();
    send(DriverEvent::library(m_recordings, scope));
    send(DriverEvent::pasteHistory(m_receipts, scope));
    co_return;
}

QCoro::Task<void> PublicEngineDriver::rename(QString id, QString title, OperationScope, CancellationToken cancellation)
{
    enterCall(cancellation);
    if (m_transcriptionRetryID)
        throw TranscriptionRetryError(TranscriptionRetryError::Kind::busy);
    const auto entry = std::find_if(m_recordings.cbegin(), m_recordings.cend(),
                                    [&](const RecordingItem &item) { return item.id == id; });
    if (entry == m_recordings.cend())
        throw ProductError(kNoLongerAvailable);
    QList<RecordingItem> renamed = m_recordings;
    renamed[entry - m_recordings.cbegin()].title = title;
    persist(renamed, m_receipts);
    m_recordings = renamed;
    m_automaticCaptureTitles.remove(id);
    co_return;
}

QCoro::Task<void> PublicEngineDriver::deleteRecording(QString, OperationScope, CancellationToken cancellation)
{
    enterCall(cancellation);
    throw ProductUpdateError(ProductUpdateError::Kind::unavailable);
    co_return;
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
