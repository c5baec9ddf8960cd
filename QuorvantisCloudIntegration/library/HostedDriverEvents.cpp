// SPDX-License-Identifier: GPL-3.0-or-later
// The events of `core` as the hosted driver passes them on: pending deletions hidden, new paste
// receipts queued for the service, consented capture audio queued for upload.
#include "HostedRecordingDriver.h"

#include "HostedIdentifier.h"

#include <QuorvantisCloudIntegration/audio/HostedAudioCoordinator.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>

#include <algorithm>
#include <iterator>
#include <variant>

// Takes each event of the core, updates the driver's own copy of recordings and receipts, and then
// passes the event on. Inactive drivers drop everything, and a saved recording that awaits
// deletion goes no further. A library event is replaced by its filtered list instead of being
// forwarded. Audio upload and the capture-busy state follow after the event is sent.
void HostedRecordingDriver::receive(const DriverEvent &event)
{
    if (!m_active)
        return;
    if (const auto *saved = std::get_if<DriverEvent::Saved>(&event.payload)) {
        if (hasPendingDeletion(saved->recording.id))
            return;
        receiveSaved(*saved, event.scope);
    } else if (const auto *history = std::get_if<DriverEvent::PasteHistory>(&event.payload)) {
        receivePasteHistory(*history, event.scope);
    } else if (const auto *library = std::get_if<DriverEvent::Library>(&event.payload)) {
        receiveLibrary(*library);
        publishVisibleLibrary(event.scope);
        return;
    }

    send(event);

    if (const auto *saved = std::get_if<DriverEvent::Saved>(&event.payload)) {
        if (m_captureAudioConsent)
            m_audio->enqueue(saved->recording, event.scope);
        // Consent covers one saved recording; it is cleared even when nothing was queued.
        m_captureAudioConsent = false;
    } else if (const auto *snapshot = std::get_if<DriverEvent::Snapshot>(&event.payload)) {
        m_audio->setCaptureBusy(snapshot->snapshot.isBusy());
    }
}

void HostedRecordingDriver::receiveSaved(const DriverEvent::Saved &saved, const OperationScope &scope)
{
    // The higher revision marks a local change, so a refresh begun earlier does not write its
    // merge over it.
    ++m_archiveRevision;
    const QString key = HostedIdentifier::key(saved.recording.id);
    // Removing by normalized key first keeps a recording that is saved again from appearing twice.
    m_recordings.removeIf([&key](const RecordingItem &item) { return HostedIdentifier::key(item.id) == key; });
    m_recordings.prepend(saved.recording);
    saveOutboxAndSchedule(scope);
    scheduleTitleRefresh(saved.recording);
}

void HostedRecordingDriver::receivePasteHistory(const DriverEvent::PasteHistory &history, const OperationScope &scope)
{
    // Changes made while remote data is applied are not local edits: they neither raise the
    // revision nor go back to the service.
    if (history.receipts != m_receipts && !m_applyingRemote)
        ++m_archiveRevision;
    m_receipts = history.receipts;
    if (!m_applyingRemote)
        queueNewReceipts(history.receipts, scope);
    // The known set is replaced only after queueing, or every receipt would look known. With a and
    // b known, a history of b and c queues c and leaves b and c known.
    QSet<QString> keys;
    for (const PasteReceipt &receipt : history.receipts)
        keys.insert(HostedIdentifier::key(receipt.id));
    m_knownReceiptIDs = std::move(keys);
}

QFuture<void> HostedRecordingDriver::queueNewReceipts(const QList<PasteReceipt> &history, const OperationScope &scope)
{
    QList<PasteReceipt> added;
    for (const PasteReceipt &receipt : history) {
        const QString key = HostedIdentifier::key(receipt.id);
        if (m_knownReceiptIDs.contains(key))
            continue;
        // Inserting at once also skips a second receipt with the same key in this history.
        m_knownReceiptIDs.insert(key);
        added.append(receipt);
    }
    if (added.isEmpty())
        return {};
    return saveOutboxAndSchedule(scope, [added](Outbox &outbox) {
        for (const PasteReceipt &receipt : added) {
            const QString key = HostedIdentifier::key(receipt.id);
            // A receipt already queued under this key is replaced, so the outbox holds it once, at
            // the end.
            outbox.receipts.removeIf([&key](const PasteReceipt &queued) { return HostedIdentifier::key(queued.id) == key; });
            outbox.receipts.append(receipt);
        }
    });
}

void HostedRecordingDriver::receiveLibrary(const DriverEvent::Library &library)
{
    // Compared before the assignment below, which would make both lists equal.
    if (library.recordings != m_recordings && !m_applyingRemote)
        ++m_archiveRevision;
    m_recordings = library.recordings;
    for (const RecordingItem &item : library.recordings) {
        if (hasPendingDeletion(item.id))
            m_core->suppressHostedEnhancement(item.id);
    }
}

void HostedRecordingDriver::publishVisibleLibrary(const OperationScope &scope)
{
    QList<RecordingItem> visible;
    // m_recordings keeps the hidden entries, so a recording shows again if its intent could not be
    // written.
    std::copy_if(m_recordings.cbegin(), m_recordings.cend(), std::back_inserter(visible),
                 [this](const RecordingItem &item) { return !hasPendingDeletion(item.id); });
    send(DriverEvent::library(std::move(visible), scope));
}

bool HostedRecordingDriver::hasPendingDeletion(const QString &id) const
{
    return m_outbox.deletions.contains(HostedIdentifier::key(id));
}
