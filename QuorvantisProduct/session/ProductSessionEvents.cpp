// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSession.h"

#include <algorithm>

namespace {
// Newest first; items of the same date keep the driver's order. A list already in that order, as
// a driver usually keeps its Library, is taken as it is, without a copy of its own.
template<typename Item>
QList<Item> newestFirst(QList<Item> items)
{
    const auto newer = [](const Item &left, const Item &right) { return right.createdAt < left.createdAt; };
    if (!std::is_sorted(items.cbegin(), items.cend(), newer))
        std::stable_sort(items.begin(), items.end(), newer);
    return items;
}
}

// The callback holds the session weakly and the binding it was made for: once the driver is
// replaced (a new binding drawn), whatever the old driver still sends is dropped.
void ProductSession::bindDriverEvents()
{
    const QUuid binding = m_driverEventBinding;
    m_driver->setOnEvent([session = QPointer<ProductSession>(this), binding](const DriverEvent &event) {
        if (!session || session->m_driverEventBinding != binding || !session->accepts(event))
            return;
        session->receive(event);
    });
}

// An event caused by a Library refresh, a Library mutation or a transcription retry counts only
// while that operation is the current one; an event may carry several scopes and must pass each.
bool ProductSession::accepts(const DriverEvent &event) const
{
    return passesRefreshRule(event, m_libraryActionGeneration, m_libraryRefresh)
        && passesMutationRule(event, m_libraryActionGeneration, m_libraryMutation)
        && passesRetryRule(event.scope, m_libraryActionGeneration, m_transcriptionRetry);
}

void ProductSession::receive(const DriverEvent &event)
{
    std::visit(
        [this](const auto &payload) {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, DriverEvent::Snapshot>)
                receiveSnapshot(payload.snapshot);
            else if constexpr (std::is_same_v<Payload, DriverEvent::Library>)
                setRecordings(newestFirst(payload.recordings));
            else if constexpr (std::is_same_v<Payload, DriverEvent::PasteHistory>)
                publish(m_pasteReceipts, newestFirst(payload.receipts));
            else if constexpr (std::is_same_v<Payload, DriverEvent::Saved>)
                receiveSaved(payload.recording);
            else if constexpr (std::is_same_v<Payload, DriverEvent::Failure>)
                setErrorMessage(payload.message);
            else if (m_errorMessage == payload.message)
                setErrorMessage(std::nullopt);
        },
        event.payload);
}

// Compact mode follows the recorder: it opens when a capture that was starting records (if the
// user asked for it), and closes when the recorder is ready again or failed. Resuming from a
// pause leaves it alone.
void ProductSession::receiveSnapshot(const SessionSnapshot &snapshot)
{
    const RecordingPhase previous = m_snapshot.phase;
    setSnapshot(snapshot);
    if (snapshot.phase == RecordingPhase::recording && previous == RecordingPhase::starting
        && m_preferences.minimizeOnStart)
        setIsCompact(true);
    if ((snapshot.phase == RecordingPhase::ready || snapshot.phase == RecordingPhase::failed) && m_isCompact)
        setIsCompact(false);
}

void ProductSession::receiveSaved(const RecordingItem &recording)
{
    QList<RecordingItem> remaining = m_recordings;
    remaining.removeIf([&recording](const RecordingItem &item) { return item.id == recording.id; });
    setRecordings(remaining);
    remaining.prepend(recording);
    setRecordings(std::move(remaining));
    setPage(ProductPage::transcriptOf(recording.id));
    if (m_preferences.completionSound && m_completionSound)
        m_completionSound->play();
}
