// SPDX-License-Identifier: GPL-3.0-or-later
// How the driver follows its engine: installing a capture's engine and publishing what it shows.
#include "PublicEngineDriver.h"

#include "EnginePasteReceipt.h"
#include "PasteRetention.h"

#include <QPointer>

namespace {

constexpr qsizetype kLevelWindow = 36;

const QString kRequestedPasteDetail = QStringLiteral("Paste requested — confirmation unavailable.");
const QString kPasteHistoryNotSaved = QStringLiteral("Paste delivery completed, but its history could not be saved.");
const QString kInputStopped = QStringLiteral("The microphone stopped sending audio, so the recording was stopped. What "
                                             "was recorded is kept in the Library and is not pasted.");
const QString kNoSound = QStringLiteral("No sound is reaching the microphone. Check the input in your desktop's sound "
                                        "settings.");

template<typename Record>
QSet<QUuid> idsOf(const QList<Record> &records)
{
    QSet<QUuid> ids;
    for (const Record &record : records)
        ids.insert(record.id);
    return ids;
}

} // namespace

void PublicEngineDriver::installEngine(const RecordingEngineHome &home,
                                       std::shared_ptr<RecordingTranscriptionProvider> provider,
                                       const ProductPreferences &preferences)
{
    std::unique_ptr<RecordingEngineControls> engine = m_engineFactory(home, std::move(provider));
    engine->setAutoPasteEnabled(preferences.autoPaste);
    engine->setTranscriptionLanguage(preferences.language);
    disconnect(m_subscription);
    m_engine = std::move(engine);

    m_levels.clear();
    m_lastFailure.reset();
    m_answeredFailure.reset();
    m_captureStarted = false;
    m_captureStopped = false;
    m_transcriptsAtStart = idsOf(m_engine->recentTranscriptions());
    m_pastesAtStart = idsOf(m_engine->recentPastes());

    m_subscription = m_engine->subscribe(this, [this, generation = m_lifecycle] {
        if (m_active && m_lifecycle == generation)
            publishEngineState();
    });
}

void PublicEngineDriver::answerCaptureFailure(const OperationScope &scope)
{
    if (!m_engine || !m_engine->canStartRecording() || m_engine->flowPhase().kind() != RecordingFlowPhase::Kind::failed)
        return;
    const QString message = m_engine->flowPhase().text();
    m_answeredFailure = message;
    send(DriverEvent::resolved(message, scope));
    publishEngineState();
}

std::optional<TranscriptionResult> PublicEngineDriver::newCaptureTranscription() const
{
    const QList<TranscriptionResult> &transcriptions = m_engine->recentTranscriptions();
    if (transcriptions.isEmpty())
        return std::nullopt;
    const TranscriptionResult &newest = transcriptions.front();
    if (m_transcriptsAtStart.contains(newest.id) || newest.captureID.value_or(QString()).isEmpty())
        return std::nullopt;
    return newest;
}

bool PublicEngineDriver::hasNewPaste(const QString &captureID, bool verifiedOnly) const
{
    const QList<RecentPaste> &pastes = m_engine->recentPastes();
    return std::any_of(pastes.cbegin(), pastes.cend(), [&](const RecentPaste &paste) {
        return paste.captureID == captureID && !m_pastesAtStart.contains(paste.id) && (!verifiedOnly || paste.verified);
    });
}

void PublicEngineDriver::followCaptureInput()
{
    const CaptureInput input = m_engine->captureInput();
    // A stream that died takes no more audio: what came is saved as a stop saves it, but its text
    // is not pasted into whatever is in front by then.
    if (input == CaptureInput::stalled && m_engine->isRecording() && !m_discardingCapture) {
        m_engine->setAutoPasteEnabled(false);
        m_engine->stopAndTranscribe();
        send(DriverEvent::failure(kInputStopped));
    }
    const bool silent = input == CaptureInput::silence;
    if (silent != m_silenceTold) {
        m_silenceTold = silent;
        send(silent ? DriverEvent::failure(kNoSound) : DriverEvent::resolved(kNoSound));
    }
}

void PublicEngineDriver::publishEngineState()
{
    if (!m_active || !m_engine)
        return;
    followCaptureInput();
    const RecordingEngineControls &engine = *m_engine;
    const std::optional<TranscriptionResult> captureTranscription = newCaptureTranscription();

    SessionSnapshot snapshot;
    // Until the new capture's engine exists, the engine is the previous capture's: its idle state
    // (a late change of it, a late failure of its journal) must not show a start in flight as
    // ready, or a cancel would find nothing to cancel and the start would go on.
    if (m_startPending || engine.isWarmingUpCapture()) {
        snapshot.phase = RecordingPhase::starting;
    } else if (engine.isRecording()) {
        m_captureStarted = true;
        snapshot.phase = engine.isPaused() ? RecordingPhase::paused : RecordingPhase::recording;
    } else if (engine.isTranscribing()) {
        m_captureStopped = true;
        snapshot.phase = RecordingPhase::finalizing;
    } else if (engine.canStartRecording() && engine.flowPhase().kind() == RecordingFlowPhase::Kind::failed
               && engine.flowPhase().text() != m_answeredFailure) {
        const QString message = engine.flowPhase().text();
        if (captureTranscription && hasNewPaste(*captureTranscription->captureID, false)) {
            snapshot.phase = RecordingPhase::ready;
            snapshot.statusDetail = QStringLiteral("Transcript ready. ") + message;
        } else {
            // A capture whose save at stop failed (a full disk, say) before its audio reached the
            // Library: the journal holds the only copy until the user saves it again or discards
            // it. One that failed while recording is recovered by the next start.
            if (m_captureJournal) {
                m_captureJournal->interrupt();
                if (m_captureStopped)
                    m_captureJournal->holdForResolution();
            }
            markCaptureIncomplete(RecordingTranscriptionState::failed);
            snapshot.phase = RecordingPhase::failed;
            snapshot.statusDetail = message;
            if (m_lastFailure != message) {
                m_lastFailure = message;
                send(DriverEvent::failure(message));
            }
        }
    } else if (engine.canStartRecording()) {
        snapshot.phase = RecordingPhase::ready;
    } else {
        snapshot.phase = m_captureStarted ? RecordingPhase::finalizing : RecordingPhase::starting;
        snapshot.statusDetail = engine.statusMessage();
    }

    if (const std::optional<QString> &blocked = engine.blockedReason(); blocked && m_lastFailure != blocked) {
        m_lastFailure = blocked;
        send(DriverEvent::failure(*blocked));
    }

    snapshot.deliveryConfirmed = m_captureStarted && snapshot.phase == RecordingPhase::finalizing
        && captureTranscription && hasNewPaste(*captureTranscription->captureID, true);
    if (std::optional<QString> detail = requestedPasteDetail({.phase = snapshot.phase,
                                                              .captureID = m_activeCaptureID,
                                                              .transcripts = engine.recentTranscriptions(),
                                                              .pastes = engine.recentPastes(),
                                                              .transcriptsAtStart = m_transcriptsAtStart,
                                                              .pastesAtStart = m_pastesAtStart}))
        snapshot.statusDetail = std::move(detail);
    if (!m_startPending) {
        snapshot.elapsed = engine.recordingDuration();
        snapshot.liveText = engine.liveTranscriptionText();
    }
    if (snapshot.isBusy() || snapshot.phase == RecordingPhase::failed)
        snapshot.liveTranscriptionState = m_liveTranscriptionState;
    // A capture that goes on without its transcription says why until it ends.
    if (snapshot.isBusy() && !snapshot.statusDetail)
        snapshot.statusDetail = m_liveTranscriptionState.reason();
    m_levels.append(engine.isPaused() ? 0 : engine.audioLevel());
    if (m_levels.size() > kLevelWindow)
        m_levels.remove(0, m_levels.size() - kLevelWindow);
    snapshot.levels = m_levels;
    send(DriverEvent::snapshot(snapshot));

    // Saving may send events whose receiver calls back into the driver: the list is a copy.
    const QList<TranscriptionResult> transcriptions = engine.recentTranscriptions();
    for (auto result = transcriptions.crbegin(); result != transcriptions.crend(); ++result) {
        if (m_seenTranscripts.contains(result->id))
            continue;
        m_seenTranscripts.insert(result->id);
        saveTranscript(*result, m_engine->recordingDuration());
    }
    publishNewPastes();
}

void PublicEngineDriver::publishNewPastes()
{
    QList<PasteReceipt> updated = m_receipts;
    QSet<QString> added;
    const QList<RecentPaste> pastes = m_engine->recentPastes();
    for (auto paste = pastes.crbegin(); paste != pastes.crend(); ++paste) {
        if (m_seenPastes.contains(paste->id))
            continue;
        m_seenPastes.insert(paste->id);
        const PasteOrigin origin = m_pastesAtStart.contains(paste->id)
            ? PasteOrigin{}
            : PasteOrigin{.station = m_captureOriginStation, .deviceID = m_originDeviceID};
        updated.prepend(enginePasteReceipt(*paste, m_preferences.retainPasteText, origin));
        added.insert(updated.constFirst().id);
    }
    // The same lower bound of one day as the preferences' retention: a paste survives the call
    // that records it. Texts of older receipts are left as they are.
    ProductPreferences retention = m_preferences;
    retention.retainPasteText = true;
    updated = retainedPasteReceipts(updated, retention, ReferenceDate::fromDateTime(m_scheduler.clock().currentDateTime()));
    if (updated == m_receipts)
        return;
    // A copy: the hook may replace itself.
    QFuture<void> queued;
    if (const NewPastesHook hook = m_beforeNewPastesStored)
        queued = hook(updated);
    m_receipts = updated;
    send(DriverEvent::pasteHistory(m_receipts));
    // Handed to the writer's thread: the Library holds every transcript, which can be megabytes.
    SharedTask<void>(confirmNewPastes(m_libraryWriter->write({m_recordings, m_receipts}, queued), std::move(added)));
}

QCoro::Task<void> PublicEngineDriver::confirmNewPastes(LibraryWriter::Write write, QSet<QString> added)
{
    try {
        QCoro::Task<bool> saving = librarySaved(std::move(write));
        if (co_await std::move(saving))
            co_return;
    } catch (const CancellationError &) {
        co_return;
    }
    m_receipts.removeIf([&](const PasteReceipt &receipt) { return added.contains(receipt.id); });
    send(DriverEvent::pasteHistory(m_receipts));
    send(DriverEvent::failure(kPasteHistoryNotSaved));
}

std::optional<QString> PublicEngineDriver::requestedPasteDetail(const PasteDetailRequest &request)
{
    if (request.phase != RecordingPhase::finalizing || !request.captureID || request.captureID->isEmpty())
        return std::nullopt;
    const QString &captureID = *request.captureID;
    const bool newTranscription = std::any_of(request.transcripts.cbegin(), request.transcripts.cend(), [&](const auto &result) {
        return result.captureID == captureID && !request.transcriptsAtStart.contains(result.id);
    });
    if (!newTranscription)
        return std::nullopt;
    const auto newest = std::find_if(request.pastes.cbegin(), request.pastes.cend(), [&](const RecentPaste &paste) {
        return paste.captureID == captureID && !request.pastesAtStart.contains(paste.id);
    });
    if (newest == request.pastes.cend() || newest->verified
        || newest->deliveryStatus != RecentPasteDeliveryStatus::unconfirmed)
        return std::nullopt;
    return kRequestedPasteDetail;
}
