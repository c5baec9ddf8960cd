// SPDX-License-Identifier: GPL-3.0-or-later
// The standalone fast path after the paste: the companion stores the pasted text with the capture's
// audio, and a failed store is recovered by transcribing the audio again in the background.
#include "RecordingEngine.h"

#include "BlockingOperation.h"
#include "CompanionPipelineArguments.h"

#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisLib/companion/CompanionOutput.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisLib/diagnostics/NativeErrorSanitizer.h>

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/ErrorDescription.h>
#include <QuorvantisFoundation/MainThread.h>

#include <QCoreApplication>
#include <QFile>

namespace {
// The same words fallbackTranscribe sets for a recovery, so the message stays steady when the
// second transcription starts.
const QString kRecovering = QStringLiteral("Pasted; recovering recording...");

// Needs only the save itself, because it is called on a pool thread where the engine must not be
// used.
void writeSaveTrace(const RealtimeTranscriptSave &save, const QString &stage, const QString &detail)
{
    NativeAppLog::write(save.pipelineTrace.message(stage, detail), save.homePath);
}

// Turns an exception from the file steps into a result without text, which
// completeRealtimePersistence treats as a failed save. The description is returned unsanitized;
// recoverAsyncPersistenceFailure sanitizes it before showing it.
RealtimeFastPathSaveResult failedBeforeRun(const RealtimeTranscriptSave &save, const std::exception &error)
{
    const QString description = errorDescription(error);
    writeSaveTrace(save, QStringLiteral("persistence_failed"),
                   QStringLiteral("error=") + NativeErrorSanitizer::sanitize(description));
    return { std::nullopt, description };
}

// The save's blocking body, on the companion run pool.
RealtimeFastPathSaveResult saveRealtimeTranscriptNow(const RealtimeTranscriptSave &save)
{
    // Audio is written only if there is both a path and sound. The same flag goes to
    // saveTextCLIArgs, so the companion's arguments agree with what was done here.
    const bool writesAudio = save.audioPath && !save.pcmData.isEmpty();
    if (writesAudio) {
        const QString bytes = QString::number(save.pcmData.size());
        writeSaveTrace(save, QStringLiteral("wav_write_started"), QStringLiteral("pcm_bytes=") + bytes);
        try {
            // Must be finished before the companion starts. The format values are the same as in
            // writeCapturedWAV.
            writeWAV(save.pcmData, 24000, 1, 16, *save.audioPath);
        } catch (const std::exception &error) {
            // Without its audio file the save stops before the companion runs and is left to the
            // recovery.
            return failedBeforeRun(save, error);
        }
        writeSaveTrace(save, QStringLiteral("wav_write_complete"),
                       QStringLiteral("path=") + *save.audioPath + QStringLiteral(" pcm_bytes=") + bytes);
    }
    QString textFile;
    try {
        // The transcript reaches the companion through a temporary file under the save's home.
        textFile = RecordingEngine::writeTemporaryTranscript(save.text, save.homePath);
    } catch (const std::exception &error) {
        return failedBeforeRun(save, error);
    }

    writeSaveTrace(save, QStringLiteral("helper_started"), QStringLiteral("operation=save_text"));
    const QString output = CLIRunner::runForStandardOutput({
        .arguments = saveTextCLIArgs(save, textFile, writesAudio),
        .home = save.homePath,
        .timeout = 120,
        .services = save.companionServices,
    });
    RealtimeFastPathSaveResult result;
    if (const std::optional<QString> error = CLIRunner::parseError(output, false)) {
        writeSaveTrace(save, QStringLiteral("helper_processing_store_failed"),
                       QStringLiteral("error=") + NativeErrorSanitizer::sanitize(*error));
        result.error = *error;
    } else {
        writeSaveTrace(save, QStringLiteral("helper_processing_store_complete"), {});
        // A run without an error counts as saved even if its output holds no text; the pasted text
        // then stands in. So the result has a text exactly when no error was reported.
        result.text = CLIRunner::parseJSON(output).value_or(save.text);
    }
    // Removed after success and failure alike, but not before the run has ended, since its
    // arguments name this file.
    QFile::remove(textFile);
    return result;
}
}

// Puts the paste ahead of the store, so that the user does not wait for the companion. The persist
// step is not even called until the delivery has finished, and its result then goes to
// persistenceCompleted.
SharedTask<void> RecordingEngine::deliverRealtimeBeforePersistence(QString text, RealtimePersistStep persist,
                                                                   RealtimeDeliverStep deliver,
                                                                   RealtimePersistenceCompleted persistenceCompleted)
{
    return launch(QCoreApplication::instance(),
                  [text = std::move(text), persist = std::move(persist), deliver = std::move(deliver),
                   persistenceCompleted = std::move(persistenceCompleted)]() -> QCoro::Task<void> {
                      QCoro::Task<void> delivering = deliver(text);
                      co_await std::move(delivering);
                      QCoro::Task<RealtimeFastPathSaveResult> saving = persist();
                      const RealtimeFastPathSaveResult result = co_await std::move(saving);
                      // The callback must run on the main thread, although the save itself ran on
                      // the pool.
                      Q_ASSERT(isMainThread());
                      persistenceCompleted(result);
                  });
}

// Makes the callback-based finishWithText awaitable: its completion finishes a promise, and the
// coroutine waits on that promise's future.
QCoro::Task<void> RecordingEngine::deliverFinishedText(QPointer<RecordingEngine> engine, FinishedText finished)
{
    if (!engine)
        co_return;
    // Fired once by the delivery; a second firing is a fault of the delivery's.
    auto completion = std::make_shared<QPromise<void>>();
    completion->start();
    const SharedTask<void> delivered(completion->future());
    // Replaces a deliveryCompleted already set in the argument. It has to be in place before
    // finishWithText takes the text over.
    finished.deliveryCompleted = [completion, fired = std::make_shared<bool>(false)] {
        Q_ASSERT(!*fired);
        // Q_ASSERT vanishes in release builds, so the flag itself must also keep a second call
        // from reaching the promise.
        if (std::exchange(*fired, true))
            return;
        completion->finish();
    };
    engine->finishWithText(std::move(finished));
    try {
        co_await delivered;
    } catch (const std::exception &) {
        // The delivery was dropped unfinished: the save goes on all the same.
    }
}

// Takes no engine and moves all it needs into the pool's closure, so the save can run on without
// one. A dropped run becomes an ordinary failed result, and callers need not catch it.
QCoro::Task<RealtimeFastPathSaveResult> RecordingEngine::saveRealtimeTranscript(RealtimeTranscriptSave save)
{
    const SharedTask<RealtimeFastPathSaveResult> saving(
        CLIRunner::runPool().run([save = std::move(save)] { return saveRealtimeTranscriptNow(save); }));
    try {
        const RealtimeFastPathSaveResult result = co_await saving;
        co_return result;
    } catch (const std::exception &error) {
        // The pool dropped the save unstarted.
        co_return RealtimeFastPathSaveResult { std::nullopt, errorDescription(error) };
    }
}

// The presence of a text decides, not the error field. A result without text goes to the recovery,
// with a default reason if it names none.
void RecordingEngine::completeRealtimePersistence(const RealtimeFastPathSaveResult &result,
                                                  AsyncPersistenceFailure capture)
{
    if (result.text) {
        raisePersistedRecordingRevision();
        if (capture.context.pipelineTrace)
            log(capture.context.pipelineTrace->message(QStringLiteral("async_persistence_complete"), {}));
        return;
    }
    capture.error = result.error.value_or(QStringLiteral("Realtime save returned no recording"));
    recoverAsyncPersistenceFailure(capture);
}

// Makes sure there is an audio file, then has the companion transcribe it again without delivering
// the result. The text is already pasted, so only the stored recording is at stake.
void RecordingEngine::recoverAsyncPersistenceFailure(const AsyncPersistenceFailure &failure)
{
    // Sanitized once and used for both the log and the status, including the one shown later if no
    // audio can be prepared.
    const QString reason = NativeErrorSanitizer::sanitize(failure.error);
    if (failure.context.pipelineTrace)
        log(failure.context.pipelineTrace->message(QStringLiteral("async_persistence_failed"), QStringLiteral("error=") + reason));
    updateBackgroundRecoveryStatus(kRecovering, DeliveryStatusKind::ready, failure.pipelineGeneration);
    launch(QCoreApplication::instance(),
           [engine = QPointer<RecordingEngine>(this), failure, reason]() -> QCoro::Task<void> {
               // File work may block, so it runs off the main thread on copies of the path and the
               // sound.
               const SharedTask<std::optional<QString>> preparing(
                   BlockingOperation::run([audioPath = failure.audioPath, pcmData = failure.pcmData] {
                       return ensureBackgroundRecoveryAudio(audioPath, pcmData);
                   }));
               std::optional<QString> audioPath;
               try {
                   const std::optional<QString> prepared = co_await preparing;
                   audioPath = prepared;
               } catch (const std::exception &) {
                   // Dropped unstarted: no audio.
               }
               if (!engine)
                   co_return;
               // With no audio there is nothing to transcribe. The user is shown why the first
               // save failed.
               if (!audioPath) {
                   engine->updateBackgroundRecoveryStatus(
                       QStringLiteral("Pasted, but recording could not be saved: ") + reason, DeliveryStatusKind::failed,
                       failure.pipelineGeneration);
                   co_return;
               }
               // No delivery means no second paste. No realtime text is passed, so text that was
               // merely pasted cannot make a failed recovery look saved. The generation travels
               // only as the recovery's, which leaves the delivery gate untouched.
               engine->fallbackTranscribe({
                   .audioPath = *audioPath,
                   .context = failure.context,
                   .realtimeText = std::nullopt,
                   .pipelineGeneration = std::nullopt,
                   .deliverResult = false,
                   .backgroundRecoveryGeneration = failure.pipelineGeneration,
               });
           });
}

// Labels the update as background recovery for the delivery object, unlike the plain
// updateDeliveryStatus.
void RecordingEngine::updateBackgroundRecoveryStatus(const QString &message, DeliveryStatusKind kind,
                                                     quint64 pipelineGeneration)
{
    m_delivery.updateDeliveryStatus(message, kind, pipelineGeneration, u"background recovery");
}

// Returns true only when the file was written. An empty capture gives false without a log line or
// status, while a write error gives false with both.
bool RecordingEngine::writeCapturedWAV(const QString &path)
{
    if (m_recordedPCM.isEmpty())
        return false;
    // The exception stops here: callers learn of the failure from the return value alone.
    try {
        writeWAV(m_recordedPCM, 24000, 1, 16, path);
    } catch (const std::exception &error) {
        log(QStringLiteral("failed to save wav error=") + NativeErrorSanitizer::sanitize(errorDescription(error)));
        setStatusMessage(QStringLiteral("Failed to save audio"));
        return false;
    }
    log(QStringLiteral("wrote wav path=%1 pcmBytes=%2").arg(path).arg(m_recordedPCM.size()));
    return true;
}
