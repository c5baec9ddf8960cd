// SPDX-License-Identifier: GPL-3.0-or-later
// What the hosted Library's driver asks of this one about recordings whose deletion it holds.
#include "PublicEngineDriver.h"

#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QPointer>

#include <algorithm>

namespace {

// The same id as text, or the same UUID written in either letter case.
bool sameRecordingID(const QString &stored, const QString &wanted)
{
    // Equal text matches without being parsed, so an id that is no UUID still matches itself.
    if (stored == wanted)
        return true;
    const std::optional<QUuid> storedUuid = parseUuid(stored);
    const std::optional<QUuid> wantedUuid = parseUuid(wanted);
    // Both must parse: two different texts that are no UUIDs never count as the same recording.
    return storedUuid && wantedUuid && *storedUuid == *wantedUuid;
}

} // namespace

std::optional<QString> PublicEngineDriver::existingHostedRecordingID(const QString &id) const
{
    return existingHostedRecordingIDIn(m_recordings, id);
}

std::optional<QString> PublicEngineDriver::existingHostedRecordingIDIn(const QList<RecordingItem> &recordings,
                                                                      const QString &id)
{
    // The first match in list order wins if several entries carry the same UUID.
    const auto found = std::find_if(recordings.cbegin(), recordings.cend(),
                                    [&id](const RecordingItem &item) { return sameRecordingID(item.id, id); });
    if (found == recordings.cend())
        return std::nullopt;
    // Returns the list's own spelling, not the caller's: other lookups here, such as the one in
    // rename, compare ids as exact text.
    return found->id;
}

void PublicEngineDriver::suppressHostedEnhancement(const QString &id)
{
    // Both containers are keyed by the text as given; no letter case is evened out here.
    m_deletedHostedIDs.insert(id);
    m_pendingEnhancements.remove(id);
}

QCoro::Task<void> PublicEngineDriver::completeHostedDeletion(QString id, std::optional<QUrl> audioURL,
                                                             OperationScope scope, CancellationToken cancellation)
{
    // Refused before anything is touched while a capture is being resolved or a transcription
    // retried, as in deleteRecording.
    if (m_resolvingCapture || m_transcriptionRetryID)
        throw ProductUpdateError(ProductUpdateError::Kind::busy);
    enterCall(cancellation);
    // The driver may be destroyed during any of the awaits below; this pointer then reads null,
    // and no member may be used after that.
    const QPointer<PublicEngineDriver> self(this);
    // Checked before the recovery is discarded, so that a refused deletion leaves the capture's
    // journal as it was.
    QCoro::Task<std::optional<QUrl>> checking = checkHostedDeletion(id, audioURL, AudioOutside::refused, cancellation);
    co_await std::move(checking);
    if (!self)
        throw CancellationError();
    QCoro::Task<void> discarded = discardRecovery(id);
    co_await discarded;
    // The token is the coroutine's own parameter, so it can be asked before the driver is known to
    // be alive.
    cancellation.throwIfCancelled();
    if (!self)
        throw CancellationError();
    // The check above let the deletion go without the entry's audio only where that lies outside.
    if (const RecordingItem *entry = firstEntry(id); entry && entry->audioURL && entry->audioURL != audioURL)
        qWarning("Library: recording %s was deleted; its audio %s lies outside the Library's audio folder and was left "
                 "in place.",
                 qPrintable(id), qPrintable(entry->audioURL->toString(QUrl::PreferLocalFile)));
    // Last, since the entry should go only once the check has passed and the recovery data is
    // discarded.
    QCoro::Task<void> removing = removeLocalRecording(id, audioURL, scope);
    co_await std::move(removing);
}
