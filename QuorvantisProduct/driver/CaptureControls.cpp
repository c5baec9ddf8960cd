// SPDX-License-Identifier: GPL-3.0-or-later
// The capture controls: starting a capture with its journal and preserving provider, pausing,
// resuming, stopping and discarding it, and what a journal that can no longer store audio means.
#include "PublicEngineDriver.h"

#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisProduct/capture/CaptureStartLimit.h>
#include <QuorvantisProduct/capture/PreparingProvider.h>
#include <QuorvantisProduct/model/AutoSubmitSettings.h>
#include <QuorvantisProduct/model/OriginStation.h>
#include <QuorvantisProduct/model/OriginStationConfiguringProvider.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/session/ErrorDescription.h>

#include <QPointer>
#include <QPromise>

namespace {

const QString kSystemMicrophoneOnly =
    QStringLiteral("Only the system default microphone is supported. Set microphoneID to system and choose the input "
                   "in your desktop's sound settings.");
const QString kWaitForCurrentWork = QStringLiteral("Wait for the current recording and paste delivery to finish.");
const QString kDiscardInProgress = QStringLiteral("Discard is still in progress.");
const QString kDiscardNotSaved =
    QStringLiteral("Discard could not be saved. The recording is stopping and its audio will be kept where possible.");
const QString kStorageFailed = QStringLiteral("Audio recovery storage failed. The captured audio will be kept where "
                                              "possible. Check Library when recording finishes.");

// The capture engine's home below the Library's folder, opened on the start's own thread.
SharedTask<RecordingEngineHome> openedEngineHome(const QString &libraryFolder)
{
    return SharedTask<RecordingEngineHome>(CaptureStartLimit::pool().run([libraryFolder] {
        return RecordingEngineHome::open(libraryFolder + QStringLiteral("/core-home"),
                                         ProductIdentity::bundleIdentifier() + QStringLiteral(".engine"));
    }));
}

// This install's device id, looked up on the start's own thread; a failed lookup means none.
QCoro::Task<std::optional<QUuid>> originDeviceID(QString folder)
{
    try {
        const SharedTask<QUuid> lookup =
            CaptureStartLimit::pool().run([folder] { return OriginStation::deviceID(folder); });
        const QUuid id = co_await lookup;
        co_return id;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Lets go of `journal` on this thread once `drained`, work queued on it last, has run: its release
// joins its thread, and then waits for no file call on the Library's folder.
template<typename T>
QCoro::Task<void> releaseOnceDrained(QFuture<T> drained, std::shared_ptr<CaptureJournal> journal)
{
    try {
        const SharedTask<T> ran(std::move(drained));
        co_await ran;
    } catch (...) {
    }
    journal.reset();
}

} // namespace

QCoro::Task<void> PublicEngineDriver::start(ProductPreferences preferences, OperationScope scope,
                                            CancellationToken cancellation)
{
    enterCall(cancellation);
    if (hasUnresolvedCapture())
        throw ProductError::unresolvedCapture();
    if (preferences.microphoneID != QStringLiteral("system"))
        throw ProductError(kSystemMicrophoneOnly);
    if (m_transcriptionRetryID || (m_engine && !m_engine->canStartRecording()) || m_discardingCapture
        || m_preparingCapture)
        throw ProductError(kWaitForCurrentWork);

    m_preparingCapture = true;
    m_startPending = true;
    m_preparationID = QUuid::createUuid();
    m_active = true;
    std::optional<RecordingPasteTarget> target = m_pasteTargetSnapshot ? m_pasteTargetSnapshot() : std::nullopt;
    const QPointer<PublicEngineDriver> self(this);
    const auto limit = std::make_shared<CaptureStartLimit>(m_scheduler);
    m_captureStartLimit = limit;
    std::optional<SharedTask<void>> verdict;
    try {
        const SharedTask<std::optional<SharedTask<void>>> preparing(prepareCapture(
            std::move(preferences), std::move(target), m_preparationID, std::move(scope), cancellation, limit));
        QCoro::Task<std::optional<SharedTask<void>>> prepared = limit->await(preparing.future());
        verdict = co_await prepared;
    } catch (...) {
        if (self) {
            self->m_preparingCapture = false;
            self->m_startPending = false;
            if (limit->hasPassed())
                self->startRefusedAtLimit();
        }
        throw;
    }
    // The capture records from here on: a stop now stops it, and no longer discards a start.
    m_preparingCapture = false;
    if (verdict) {
        QCoro::Task<void> followed = followSessionVerdict(*verdict, m_lifecycle);
        co_await followed;
    }
}

QCoro::Task<void> PublicEngineDriver::followSessionVerdict(SharedTask<void> verdict, QUuid generation)
{
    const QPointer<PublicEngineDriver> self(this);
    std::exception_ptr refusal;
    try {
        co_await verdict;
        co_return;
    } catch (const CancellationError &) {
        throw;
    } catch (...) {
        refusal = std::current_exception();
    }
    if (!self || !isCurrent(generation))
        throw CancellationError();
    if (m_engine->isWarmingUpCapture()) {
        // Refused before its first audio: what reached the journal meanwhile is no recording. The
        // discard is asked before the cancel interrupts the journal, so the next start neither
        // waits for it to be resolved nor recovers it as an interrupted recording.
        if (m_captureJournal)
            m_captureJournal->discard();
        m_engine->cancelRecording();
    } else if (m_engine->isRecording()) {
        // Nothing can transcribe it; what was said is kept in the Library as a failed recording.
        m_engine->setAutoPasteEnabled(false);
        m_engine->stopAndTranscribe();
    }
    publishEngineState();
    QCoro::Task<void> ended = captureEnded(generation);
    co_await ended;
    if (!self || !isCurrent(generation))
        throw CancellationError();
    // The refused start tells the capture's story: its failure, with the same sentence, is told
    // by the start's answer, not as a capture that failed after it.
    if (m_engine->flowPhase().kind() == RecordingFlowPhase::Kind::failed)
        m_answeredFailure = m_engine->flowPhase().text();
    publishEngineState();
    std::rethrow_exception(refusal);
}

QCoro::Task<void> PublicEngineDriver::captureEnded(QUuid generation)
{
    const QPointer<PublicEngineDriver> self(this);
    while (self && isCurrent(generation) && m_engine && (m_engine->captureIsActive() || m_engine->isTranscribing())) {
        // The connection owns the promise: an engine that goes away abandons it, which ends the
        // wait with CancellationError.
        auto changed = std::make_shared<QPromise<void>>();
        changed->start();
        const SharedTask<void> change(changed->future());
        QObject context;
        m_engine->subscribe(&context, [changed] {
            if (!changed->future().isFinished())
                changed->finish();
        });
        changed.reset();
        co_await change;
    }
}

void PublicEngineDriver::startRefusedAtLimit()
{
    // The recovery the start waited for is held by the same silent folder.
    if (m_recoveryTask.isValid())
        m_recoveryUnanswered = true;
    publishEngineState();
}

QCoro::Task<std::optional<SharedTask<void>>>
PublicEngineDriver::prepareCapture(ProductPreferences preferences, std::optional<RecordingPasteTarget> target,
                                   QUuid preparation, OperationScope scope, CancellationToken cancellation,
                                   std::shared_ptr<const CaptureStartLimit> limit)
{
    const QPointer<PublicEngineDriver> self(this);
    std::optional<QUuid> generation;
    // After every wait: the driver is still there, active, in this preparation and generation, and
    // the start's limit has not passed (its refusal may not have reached the start yet).
    const auto throwUnlessCurrent = [&] {
        if (!self || !m_active || m_preparationID != preparation || (generation && m_lifecycle != *generation)
            || cancellation.isCancelled() || limit->hasPassed())
            throw CancellationError();
    };

    QCoro::Task<void> recovered = recoverCaptures(nullptr, std::move(scope));
    co_await recovered;
    throwUnlessCurrent();

    generation = m_lifecycle = QUuid::createUuid();
    m_activeCaptureID.reset();
    m_liveTranscriptionState = LiveTranscriptionState::available();
    m_hostedTranscriptLimit.reset();
    m_preferences = std::move(preferences);
    std::shared_ptr<RecordingTranscriptionProvider> provider = m_providerFactory(m_preferences);
    const std::shared_ptr<PreparingProvider> preparing = std::dynamic_pointer_cast<PreparingProvider>(provider);
    m_preparingProvider = preparing;
    m_captureOriginStation = OriginStation::validated(m_stationSnapshot());
    QCoro::Task<std::optional<QUuid>> lookup = originDeviceID(m_originDirectory);
    const std::optional<QUuid> deviceID = co_await lookup;
    throwUnlessCurrent();
    m_originDeviceID = deviceID;

    if (const auto configuring = std::dynamic_pointer_cast<OriginStationConfiguringProvider>(provider))
        provider = configuring->withOriginStation(m_captureOriginStation, m_originDeviceID);
    const SharedTask<RecordingEngineHome> opening = openedEngineHome(m_directory);
    const RecordingEngineHome home = co_await opening;
    throwUnlessCurrent();

    const QUuid capture = *generation;
    CaptureJournal::PrepareRequest request{
        .libraryFolder = m_directory,
        .originStation = m_captureOriginStation,
        .originDeviceID = m_originDeviceID,
        .limits = m_journalLimits,
        .hooks = m_journalHooks,
        .onInterruptionSettled =
            [self, capture] {
                postToMainThread(self, [capture](PublicEngineDriver &driver) {
                    if (driver.isCurrent(capture))
                        driver.send(DriverEvent::library(driver.m_recordings));
                });
            },
        .onFailure =
            [self, capture] {
                postToMainThread(self, [capture](PublicEngineDriver &driver) { driver.captureStorageFailed(capture); });
            },
        .scheduler = &m_scheduler,
        .fileSystemType = ::fileSystemType,
    };
    QCoro::Task<std::shared_ptr<CaptureJournal>> journaling = CaptureJournal::prepare(std::move(request));
    const std::shared_ptr<CaptureJournal> journal = co_await journaling;
    try {
        throwUnlessCurrent();
        // Checks that have already refused the start need no microphone to say so.
        if (const std::exception_ptr refusal = preparing ? preparing->refusal() : nullptr)
            std::rethrow_exception(refusal);
    } catch (...) {
        // A start refused at its limit leaves no journal; an overtaken one leaves it to recovery.
        if (limit->hasPassed())
            journal->discard();
        else
            journal->interrupt();
        releaseOnceDrained(journal->interruptedManifest(), journal);
        throw;
    }

    m_captureJournal = journal;
    installEngine(home, capturePreservingProvider(std::move(provider), journal), m_preferences);
    m_startPending = false;
    m_engine->startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::move(target)));
    publishEngineState();
    std::optional<SharedTask<void>> verdict;
    if (preparing)
        verdict = preparing->verdict();
    co_return verdict;
}

void PublicEngineDriver::captureStorageFailed(QUuid generation)
{
    if (!isCurrent(generation))
        return;
    // Before its first audio a capture has nothing to keep: it ends as a start that failed, with
    // the journal's own failure as its sentence, not as a key released too soon.
    if (!m_discardingCapture && m_engine && m_engine->isWarmingUpCapture() && m_captureJournal
        && !m_captureJournal->hasWrittenAudio()) {
        m_engine->cancelRecording();
        publishEngineState();
        const std::exception_ptr failure = m_captureJournal->failure();
        send(DriverEvent::failure(failure ? errorDescription(failure).value_or(kStorageFailed) : kStorageFailed));
        return;
    }
    if (!m_discardingCapture && m_engine && (m_engine->isRecording() || m_engine->isWarmingUpCapture()))
        m_engine->stopAndTranscribe();
    publishEngineState();
    send(DriverEvent::failure(kStorageFailed));
}

QCoro::Task<void> PublicEngineDriver::pause(OperationScope, CancellationToken cancellation)
{
    enterCall(cancellation);
    if (m_engine && m_engine->isRecording() && !m_engine->isPaused()) {
        m_engine->togglePause();
        publishEngineState();
    }
    co_return;
}

QCoro::Task<void> PublicEngineDriver::resume(OperationScope, CancellationToken cancellation)
{
    enterCall(cancellation);
    if (m_engine && m_engine->isPaused()) {
        m_engine->togglePause();
        publishEngineState();
    }
    co_return;
}

QCoro::Task<void> PublicEngineDriver::stop(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    if (m_discardingCapture)
        throw ProductError(kDiscardInProgress);
    if (m_preparingCapture) {
        QCoro::Task<void> discarded = discard(std::move(scope), std::move(cancellation));
        co_await discarded;
        co_return;
    }
    if (!m_engine || !m_engine->captureIsActive())
        co_return;
    std::optional<RecordingPasteTarget> target = m_pasteTargetSnapshot ? m_pasteTargetSnapshot() : std::nullopt;
    m_engine->setAutomaticSubmitKey(
        submitKey(target ? std::optional(target->bundleIdentifier) : std::nullopt, m_preferences));
    m_engine->stopAndTranscribe(RecordingPasteTargetSelection::frozen(std::move(target)));
    publishEngineState();
}

QCoro::Task<void> PublicEngineDriver::discard(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    if (m_resolvingCapture || m_transcriptionRetryID)
        throw ProductUpdateError(ProductUpdateError::Kind::busy);
    if (m_discardingCapture)
        co_return;
    if (m_preparingCapture) {
        m_preparationID = QUuid::createUuid();
        m_startPending = false;
        if (m_captureJournal)
            m_captureJournal->interrupt();
        if (m_engine)
            m_engine->cancelRecording();
        publishEngineState();
        co_return;
    }

    const QUuid generation = m_lifecycle;
    if (m_engine && !m_engine->captureIsActive() && !m_engine->isTranscribing())
        m_engine->cancelRecording();
    if (m_captureJournal && !(m_engine && m_engine->isTranscribing())) {
        const QPointer<PublicEngineDriver> self(this);
        m_discardingCapture = true;
        bool discarded = true;
        try {
            const SharedTask<void> removed = m_captureJournal->discard();
            co_await removed;
        } catch (const std::exception &) {
            discarded = false;
        }
        if (!self)
            throw CancellationError();
        m_discardingCapture = false;
        if (!discarded) {
            captureStorageFailed(generation);
            throw ProductError(kDiscardNotSaved);
        }
        if (!isCurrent(generation))
            throw CancellationError();
    }
    if (m_engine)
        m_engine->cancelRecording();
    markCaptureIncomplete(RecordingTranscriptionState::interrupted, scope);
    publishEngineState();
}

std::optional<RecordingSubmitKey> PublicEngineDriver::submitKey(const std::optional<QString> &bundleIdentifier,
                                                                const ProductPreferences &preferences)
{
    const std::optional<ProductSubmitKey> key = AutoSubmitSettings::key(bundleIdentifier, preferences);
    return key ? recordingSubmitKey(*key) : std::nullopt;
}
