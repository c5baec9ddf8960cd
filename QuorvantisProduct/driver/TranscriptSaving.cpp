// SPDX-License-Identifier: GPL-3.0-or-later
// How a finished transcription becomes its Library entry.
#include "PublicEngineDriver.h"

#include "TranscriptTitle.h"

#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/model/OriginStation.h>

#include <QPointer>

namespace {

// Builds a finished result into an entry at once and reports it later, when the file write has
// ended. saveTranscript replaces the entry in m_recordings, hands a snapshot of the list to the
// writer and starts announceSavedTranscript. Each announcement holds the one before it, so events
// go out in the order of the saves. Across its waits the coroutine keeps only the id and looks the
// entry up again.
const QString kTranscriptSavingNewRecording = QStringLiteral("New recording");
const QString kTranscriptNotSaved =
    QStringLiteral("The transcript is ready, but saving failed. Copy or export it before closing.");

} // namespace

void PublicEngineDriver::saveTranscript(const TranscriptionResult &result, double duration)
{
    if (!m_active)
        return;
    // A result without a capture ID is filed under its own ID, so saving the same result twice
    // replaces one entry instead of adding a second.
    const QString id = result.captureID.value_or(uuidText(result.id));
    if (m_deletedHostedIDs.contains(id))
        return;
    const auto found = std::find_if(m_recordings.cbegin(), m_recordings.cend(),
                                    [&](const RecordingItem &item) { return item.id == id; });
    const std::optional<RecordingItem> existing =
        found == m_recordings.cend() ? std::nullopt : std::optional<RecordingItem>(*found);

    const QString &text = result.displayText();
    QString title = transcriptTitle(text).value_or(kTranscriptSavingNewRecording);
    // The title of an existing entry wins over one derived from the text, unless the ID is still
    // marked as automatically titled.
    if (existing && !m_automaticCaptureTitles.contains(id))
        title = existing->title;
    if (title.isEmpty())
        title = kTranscriptSavingNewRecording;

    const bool listedAtStart = m_transcriptsAtStart.contains(result.id);
    // The limit stored in the entry goes before the driver's current one: 30 there and 60 here
    // gives 30. With either set, the entry is saved as interrupted, which leaves it open to
    // retryTranscription.
    const std::optional<double> hostedLimit =
        existing && existing->hostedTranscriptLimit ? existing->hostedTranscriptLimit : m_hostedTranscriptLimit;
    RecordingItem saved{
        .id = id,
        .title = title,
        .createdAt = existing ? existing->createdAt : ReferenceDate::fromDateTime(result.timestamp),
        .duration = existing ? existing->duration : duration,
        .segments = {TranscriptSegment{.id = QUuid::createUuid(), .start = 0, .text = text}},
        .audioURL = existing && existing->audioURL ? existing->audioURL : result.audioURL,
        .rawText = result.rawText,
        .isSaved = true,
        .transcriptionState = hostedLimit ? RecordingTranscriptionState::interrupted : RecordingTranscriptionState::complete,
        .hostedTranscriptLimit = hostedLimit,
        .originStation = OriginStation::validated(
            existing ? existing->originStation : (listedAtStart ? std::nullopt : m_captureOriginStation)),
        .originDeviceID = existing ? existing->originDeviceID : (listedAtStart ? std::nullopt : m_originDeviceID),
        .previousTranscripts = std::nullopt,
    };

    // Removing before prepending keeps one entry per ID and moves it to the front: saving A into
    // [B, A] gives [A, B].
    m_recordings.removeIf([&](const RecordingItem &item) { return item.id == id; });
    m_recordings.prepend(saved);
    // From here on a further save of this ID keeps the title stored now.
    m_automaticCaptureTitles.remove(id);
    // Handed to the writer's thread: a megabyte of text is no wait for the window.
    m_transcriptAnnouncement = SharedTask<void>(
        announceSavedTranscript(m_libraryWriter->write({m_recordings, m_receipts}), id, m_transcriptAnnouncement));
}

QCoro::Task<void> PublicEngineDriver::announceSavedTranscript(LibraryWriter::Write write, QString id,
                                                              SharedTask<void> earlier)
{
    // The driver can be destroyed during either wait below, so members are read again only after
    // this pointer has been checked.
    const QPointer<PublicEngineDriver> self(this);
    bool written = false;
    try {
        QCoro::Task<bool> saving = librarySaved(std::move(write));
        written = co_await std::move(saving);
    } catch (const CancellationError &) {
        // A cancelled write is reported neither as saved nor as failed.
        co_return;
    }
    // The announcement before this one goes out first; what became of it is its own.
    try {
        if (earlier.isValid())
            co_await earlier;
    } catch (...) {
    }
    if (!self)
        co_return;
    // As the Library holds the entry now, which an edit may have changed meanwhile.
    const auto found = std::find_if(m_recordings.cbegin(), m_recordings.cend(),
                                    [&](const RecordingItem &item) { return item.id == id; });
    if (found == m_recordings.cend())
        co_return;
    const qsizetype index = found - m_recordings.cbegin();
    RecordingItem saved = m_recordings.at(index);
    if (!written) {
        // The entry stays in memory, unsaved, so that nothing is lost before the user copies it.
        saved.isSaved = false;
        m_recordings[index].isSaved = false;
        // The failure goes out before the saved event, whose entry then carries isSaved = false.
        send(DriverEvent::failure(kTranscriptNotSaved));
    }
    send(DriverEvent::saved(saved));

    if (const auto waiting = m_pendingEnhancements.constFind(id); waiting != m_pendingEnhancements.cend()) {
        // Copied before the erase, which invalidates the iterator.
        const QString enhancement = *waiting;
        m_pendingEnhancements.erase(waiting);
        applyEnhancement(id, enhancement);
    }
}
