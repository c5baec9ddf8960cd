// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedRecordingDriver.h"

#include "HostedIdentifier.h"

#include <QuorvantisCloudIntegration/audio/HostedAudioCoordinator.h>
#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisCloudIntegration/retry/HostedTranscriptionRetrier.h>
#include <QuorvantisFoundation/ReferenceDate.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisProduct/driver/PasteRetention.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>
#include <QuorvantisProduct/playback/PlaybackFileLook.h>

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

// Drives recording sessions through the local engine driver, m_core, and ties them to the hosted
// service's audio queue, transcription retrier and outbox of unsent changes. Captures go to m_core
// almost unchanged; its events and paste histories come back through callbacks the constructor
// installs, and audio failures are turned into driver events the same way. Start closes the upload
// gate, and a failed start or a discard reopens it. m_active and m_lifecycle are the shared state
// that separates current work from work begun before a retirement. Quitting needs idle work
// trackers first, then m_core's preparation, then a bounded wait for the audio and outbox writes.
Scheduler &hostedRecordingDriverRequiredScheduler(const CloudAudioClient::Configuration &transport)
{
    Q_ASSERT(transport.scheduler);
    return *transport.scheduler;
}

// The pauses before the attempts of a generated-title poll, in seconds: about 1, 3, 7, 15 and
// 23 s after the save.
const QList<quint64> kTitlePollDelays{1, 2, 4, 8, 8};

} // namespace

// The initializers depend on the member order in the class: m_scheduler, m_api and m_transport
// must exist before the retrier and the audio coordinator that are built from them. The fields of
// configuration.files are moved out one by one, so droppedDeletions is still intact when the body
// reads it.
HostedRecordingDriver::HostedRecordingDriver(Configuration configuration)
    : m_terminationWork(std::make_shared<ProductWorkTracker>())
    , m_core(std::move(configuration.core))
    , m_scheduler(hostedRecordingDriverRequiredScheduler(configuration.transport))
    , m_api(configuration.apiBase)
    , m_token(configuration.tokenProvider)
    , m_transport(CloudHTTP::session(m_scheduler, configuration.transport.loopbackAuthorities))
    , m_transcriptionRetrier(std::make_unique<HostedTranscriptionRetrier>(
          m_api, configuration.stateDirectory, std::move(configuration.files.retries), configuration.tokenProvider,
          std::move(configuration.renewalTokenProvider), *m_transport, m_scheduler))
    , m_audio(std::make_unique<HostedAudioCoordinator>(m_api, configuration.stateDirectory,
                                                       std::move(configuration.files.audio), configuration.tokenProvider,
                                                       configuration.transport))
    , m_outboxDocument(configuration.stateDirectory)
    , m_outbox(std::move(configuration.files.outbox))
    , m_titleRefresh(kTitlePollDelays, [&scheduler = m_scheduler](quint64 seconds, CancellationToken cancellation) {
        return scheduler.sleep(std::chrono::seconds(seconds), std::move(cancellation));
    })
{
    // The retrier was built on this same session, so one observer covers its requests and the
    // driver's own.
    m_transport->setCredentialRefusalObserver(configuration.transport.credentialRefused);
    // Every pending deletion was proven safe as its files were read, before any of them is acted
    // on; one that no longer matches this Library was dropped, to be reported once the session
    // listens: what the files hold never keeps the Library from opening.
    for (const auto &[key, why] : std::as_const(configuration.files.droppedDeletions))
        m_droppedDeletions.append(QStringLiteral("The pending deletion of %1 no longer matches this Library and was dropped. %2")
                                      .arg(recordingName(m_core->existingHostedRecordingID(key).value_or(key)), why));
    // The outbox files deletions by normalized key, while m_core is addressed by the spelling its
    // Library holds. The key itself stands in when the Library no longer has the recording, so an
    // interrupted deletion is suppressed either way.
    for (const QString &key : m_outbox.deletions.keys()) {
        m_core->suppressHostedEnhancement(m_core->existingHostedRecordingID(key).value_or(key));
        m_audio->remove(key);
    }
    // The receipts the Library holds already are known; a paste made before the first refresh
    // has read the Library is new, and goes to the service.
    for (const PasteReceipt &receipt : m_core->receipts())
        m_knownReceiptIDs.insert(HostedIdentifier::key(receipt.id));

    // The callbacks hold a QPointer because weak_from_this() is still empty while the constructor
    // runs; a strong reference would keep the driver alive through objects it owns.
    m_audio->setOnFailure([self = QPointer<HostedRecordingDriver>(this)](const QString &message, const OperationScope &scope) {
        if (self)
            self->send(DriverEvent::failure(message, scope));
    });
    m_audio->setOnResolved([self = QPointer<HostedRecordingDriver>(this)](const QString &message, const OperationScope &scope) {
        if (self)
            self->send(DriverEvent::resolved(message, scope));
    });
    m_audio->setOnRefusal([self = QPointer<HostedRecordingDriver>(this)](const QString &id, const QString &reason,
                                                                          const OperationScope &scope) {
        if (!self)
            return;
        self->send(DriverEvent::failure(QStringLiteral("The audio of %1 cannot be saved across devices and stays on this "
                                                       "computer only. %2")
                                            .arg(self->recordingName(id), reason),
                                        scope));
    });
    // An inactive driver queues nothing and returns a default-constructed future, which stands for
    // no outbox write.
    m_core->setBeforeNewPastesStored([self = QPointer<HostedRecordingDriver>(this)](const QList<PasteReceipt> &history) {
        if (self && self->m_active)
            return self->queueNewReceipts(history, {});
        return QFuture<void>();
    });
    // The weak reference is turned into a strong one only when an event arrives, by which time the
    // shared owner exists. That local owner lasts until receive() returns.
    m_core->setOnEvent([self = QPointer<HostedRecordingDriver>(this)](const DriverEvent &event) {
        if (!self)
            return;
        // The session may let go of this driver while it handles the event.
        const std::shared_ptr<HostedRecordingDriver> keep = self->weak_from_this().lock();
        self->receive(event);
    });
}

HostedRecordingDriver::~HostedRecordingDriver() = default;

// Both sides are compared as keys, so an id in another spelling still finds its title. The search
// uses the list in m_core, which is already filled while the constructor builds its notices, when
// m_recordings is still empty.
QString HostedRecordingDriver::recordingName(const QString &id) const
{
    const QString key = HostedIdentifier::key(id);
    const QList<RecordingItem> &recordings = m_core->recordings();
    const auto entry = std::find_if(recordings.cbegin(), recordings.cend(),
                                    [&key](const RecordingItem &item) { return HostedIdentifier::key(item.id) == key; });
    return entry == recordings.cend() ? QStringLiteral("a recording") : QStringLiteral("“%1”").arg(entry->title);
}

void HostedRecordingDriver::reportDroppedDeletions(const OperationScope &scope)
{
    // The list is emptied before the first notice goes out, so a call made again from an event
    // handler finds nothing to repeat.
    for (const QString &notice : std::exchange(m_droppedDeletions, {}))
        send(DriverEvent::failure(notice, scope));
}

void HostedRecordingDriver::updatePreferences(const ProductPreferences &preferences)
{
    // This can make a retired driver active again, but m_lifecycle is not wound back. Work that
    // captured 0 before a retirement raised the counter to 1 therefore stays stale.
    m_active = true;
    m_audio->updatePreferences(preferences);

    // The retention helper gets the text flag forced on, so it prunes with texts kept; the loop
    // below then decides about each text, because only it knows which receipts have an admission.
    // With the preference off, an admitted receipt A keeps its text, an unadmitted B is emptied,
    // and a pruned C loses its admission as well.
    ProductPreferences retention = preferences;
    retention.retainPasteText = true;
    Outbox updated = m_outbox;
    updated.receipts =
        retainedPasteReceipts(m_outbox.receipts, retention, ReferenceDate::fromDateTime(m_scheduler.clock().currentDateTime()));
    QSet<QString> kept;
    for (PasteReceipt &receipt : updated.receipts) {
        const QString key = HostedIdentifier::key(receipt.id);
        kept.insert(key);
        // A submission that has begun must go on with the body its digest covers.
        if (!preferences.retainPasteText && !m_outbox.receiptAdmissions.contains(key))
            receipt.text.clear();
    }
    updated.receiptAdmissions.removeIf(
        [&kept](QMap<QString, ReceiptAdmission>::iterator admission) { return !kept.contains(admission.key()); });
    // The method returns without waiting for the file. The change carries its own copy of the
    // pruned outbox, so it does not depend on this call's locals.
    SharedTask<void>(reportUnwritten(this, m_outboxWrites.commit([updated](Outbox &outbox) { outbox = updated; })));
}

QCoro::Task<void> HostedRecordingDriver::start(ProductPreferences preferences, OperationScope scope,
                                               CancellationToken cancellation)
{
    enterCall(cancellation);
    if (m_transcriptionRetryInProgress)
        throw TranscriptionRetryError(TranscriptionRetryError::Kind::busy);
    m_active = true;
    // Consent is settled here, while the preferences are still readable; they are moved into
    // m_core below. Both conditions must hold, so local mode gives no consent even with audio
    // saving switched on.
    m_captureAudioConsent = preferences.mode == TranscriptionMode::hosted && preferences.saveAudioAcrossDevices;
    m_audio->updatePreferences(preferences);
    // No upload runs while the capture starts.
    m_audio->setCaptureBusy(true);
    // The driver may be destroyed while the coroutine is suspended, so members are touched
    // afterwards only through this pointer.
    const QPointer<HostedRecordingDriver> self(this);
    // On success the gate stays closed for the running capture. After a failure there is no
    // capture whose end could open it, so the handler undoes consent and gate, then rethrows the
    // original error.
    try {
        QCoro::Task<void> starting = m_core->start(std::move(preferences), scope, std::move(cancellation));
        co_await std::move(starting);
    } catch (...) {
        if (self) {
            self->m_captureAudioConsent = false;
            self->reopenCaptureGate();
        }
        throw;
    }
}

QCoro::Task<void> HostedRecordingDriver::pause(OperationScope scope, CancellationToken cancellation)
{
    return m_core->pause(std::move(scope), std::move(cancellation));
}

QCoro::Task<void> HostedRecordingDriver::resume(OperationScope scope, CancellationToken cancellation)
{
    return m_core->resume(std::move(scope), std::move(cancellation));
}

QCoro::Task<void> HostedRecordingDriver::stop(OperationScope scope, CancellationToken cancellation)
{
    // Unlike discard(), this call leaves the upload consent and the capture gate as they are.
    return m_core->stop(std::move(scope), std::move(cancellation));
}

QCoro::Task<void> HostedRecordingDriver::discard(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    // Consent goes before m_core is asked, so anything handled while the discard is pending
    // already finds it withdrawn.
    m_captureAudioConsent = false;
    const QPointer<HostedRecordingDriver> self(this);
    QCoro::Task<void> discarding = m_core->discard(std::move(scope), std::move(cancellation));
    co_await std::move(discarding);
    if (self)
        reopenCaptureGate();
}

void HostedRecordingDriver::reopenCaptureGate()
{
    // Opening the gate starts the upload worker again.
    if (m_audio->isCaptureBusy())
        m_audio->setCaptureBusy(false);
}

QCoro::Task<QUrl> HostedRecordingDriver::playbackURL(RecordingItem recording, OperationScope, CancellationToken cancellation)
{
    enterCall(cancellation);
    // This check comes before the local file is looked at, so a recording being deleted is not
    // played even if its file still exists.
    if (hasPendingDeletion(recording.id))
        throw ProductError(QStringLiteral("This recording is pending deletion."));
    if (recording.audioURL && recording.audioURL->isLocalFile()) {
        QCoro::Task<bool> looking =
            playback_file_look::run([path = recording.audioURL->toLocalFile()] { return QFileInfo::exists(path); });
        const bool present = co_await std::move(looking);
        // A cancellation that came during the file check is honoured before either result is used.
        cancellation.throwIfCancelled();
        if (present)
            co_return *recording.audioURL;
    }
    // Only the download needs an active driver; a local file has been returned by now.
    if (!m_active)
        throw CancellationError();
    QCoro::Task<QUrl> downloading = m_audio->playbackURL(recording.id, std::move(cancellation));
    co_return co_await std::move(downloading);
}

void HostedRecordingDriver::cancelBackgroundWork()
{
    // The counter and the flag change before anything is cancelled, so code that runs in response
    // to a cancellation already sees the driver as retired.
    ++m_lifecycle;
    m_active = false;
    m_audio->cancel();
    if (m_syncCancellation)
        m_syncCancellation->cancel();
    if (m_flushCancellation)
        m_flushCancellation->cancel();
    // Dropping the stored task as well as cancelling it keeps a later refresh from joining one
    // that is bound to fail.
    if (m_refreshTask) {
        m_refreshTask->cancellation.cancel();
        m_refreshTask.reset();
    }
    m_titleRefresh.cancelAll();
    // The map is swapped out first, because a deletion task removes its own entry as it ends and
    // could otherwise change the map during this loop.
    for (DeletionTask deletion : std::exchange(m_deletionTasks, {}))
        deletion.cancellation.cancel();
    // The local shared pointer keeps the stream alive for the length of the cancel call.
    if (const std::shared_ptr<HostedStreamingSession> stream = m_transcriptionRetrier->stream())
        stream->cancel();
    m_core->cancelBackgroundWork();
}

bool HostedRecordingDriver::hasUnsavedRecordings() const
{
    return m_core->hasUnsavedRecordings();
}

bool HostedRecordingDriver::hasUnresolvedCapture() const
{
    return m_core->hasUnresolvedCapture();
}

QCoro::Task<void> HostedRecordingDriver::retryCaptureSaving(OperationScope scope, CancellationToken cancellation)
{
    return m_core->retryCaptureSaving(std::move(scope), std::move(cancellation));
}

QCoro::Task<void> HostedRecordingDriver::discardCaptureRecovery(OperationScope scope, CancellationToken cancellation)
{
    return m_core->discardCaptureRecovery(std::move(scope), std::move(cancellation));
}

void HostedRecordingDriver::limitWaitsForApplicationTermination()
{
    m_core->limitWaitsForApplicationTermination();
    m_audio->stopForQuit();
}

bool HostedRecordingDriver::isReadyForApplicationTermination() const
{
    // This is a snapshot and waits for nothing, which is why prepareForApplicationTermination()
    // asks again before it starts.
    return m_terminationWork->isIdle() && m_audio->terminationWork()->isIdle() && m_core->isReadyForApplicationTermination();
}

QCoro::Task<void> HostedRecordingDriver::prepareForApplicationTermination(OperationScope scope,
                                                                          CancellationToken cancellation)
{
    enterCall(cancellation);
    if (!isReadyForApplicationTermination())
        throw ProductUpdateError(ProductUpdateError::Kind::busy);
    m_titleRefresh.cancelAll();
    const QPointer<HostedRecordingDriver> self(this);
    // The token is copied rather than moved because it is checked again at the end.
    QCoro::Task<void> preparing = m_core->prepareForApplicationTermination(std::move(scope), cancellation);
    co_await std::move(preparing);
    if (!self)
        throw CancellationError();
    // Receipts whose queueing failed get one more write.
    if (self->m_outboxWrites.hasUnwrittenChanges())
        self->m_outboxWrites.hand({}, HostedOutboxWrites::OnFailure::keep);
    // Both waits run at once, within the one limit.
    const SharedTask<bool> outboxWriting(self->m_outboxWrites.waitForWrites(kWritesLimitAtQuit, self->m_scheduler));
    // The outbox wait is already under way when this one is created, so with a disk that does not
    // answer the two take about 2 seconds together, not 4.
    QCoro::Task<bool> audioWriting = self->m_audio->waitForWrites(kWritesLimitAtQuit);
    if (!co_await std::move(audioWriting))
        qWarning("Audio upload: the upload queue was not written before the quit: its disk is not answering.");
    const bool outboxWritten = co_await outboxWriting;
    if (!self)
        throw CancellationError();
    // A timeout is only logged, as the outcome of the write is still unknown. Once the writes have
    // ended in time, a change that remains unwritten is thrown and stops the quit.
    if (!outboxWritten)
        qWarning("Hosted outbox: the outbox was not written before the quit: its disk is not answering.");
    else
        self->m_outboxWrites.throwIfUnwritten();
    // A cancellation that arrives during the two waits takes effect only here, after both have
    // ended.
    cancellation.throwIfCancelled();
}
