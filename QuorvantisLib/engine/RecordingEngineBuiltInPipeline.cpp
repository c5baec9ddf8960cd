// SPDX-License-Identifier: GPL-3.0-or-later
// The post-capture pipeline of an engine without a provider: drains the capture, lets the own-key
// realtime text settle, then delivers that text at once (saving it through the companion before
// or after), has the companion transcribe the capture's WAV, or ends with no audio.
#include "RecordingEngine.h"

#include "BlockingOperation.h"

#include <QuorvantisLib/intent/EnhancementScreen.h>
#include <QuorvantisLib/intent/IntentScreen.h>
#include <QuorvantisLib/projects/PostProcessingMode.h>
#include <QuorvantisLib/realtime/RealtimeTranscriptRules.h>
#include <QuorvantisLib/realtime/RealtimeTranscriptionClient.h>

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/Graphemes.h>

#include <QFileInfo>

namespace {

// Bytes of one second of 24 kHz 16-bit mono audio.
constexpr double kBuiltInPipelineBytesPerSecond = 48000;

// Whether the fast-path text goes to the companion before it is delivered: for post-processing,
// or for an intent decision the local screen does not settle as dictation.
bool savesBeforeDelivery(const std::optional<PostProcessingMode> &mode, const QString &text,
                         const RecordingProcessingConfiguration &processing, bool hasSelection)
{
    // A mode value that could not be parsed counts like "always": the text goes through the
    // companion first rather than being delivered unprocessed.
    if (!mode || mode->modeCase() == PostProcessingMode::Case::always)
        return true;
    // In automatic mode the local screen only has to suspect that enhancement is needed. If it
    // finds no trigger, the intent check below can still require the save first.
    if (mode->modeCase() == PostProcessingMode::Case::automatic
        && EnhancementScreen::mayRequireEnhancement(text, processing.enhanceTriggersJSON))
        return true;
    if (!processing.intentDetectionEnabled)
        return false;
    // An empty decision means the local screen could not tell, so it is treated like a
    // non-dictation intent. Only a definite "dictate" lets the text be delivered first.
    const std::optional<IntentDecision> decision = IntentScreen::screen(text, hasSelection);
    return !decision || decision->intent() != SpeechIntent::dictate;
}

}

// Starts the pipeline and returns to the caller. The task holds the engine through a QPointer,
// which becomes null when the engine is destroyed, so the pipeline never keeps the engine alive
// and has to test the pointer after every suspension.
void RecordingEngine::startBuiltInPipeline(BuiltInPipelineStop stop)
{
    launch(this, [engine = QPointer<RecordingEngine>(this), stop = std::move(stop)] {
        return runBuiltInPipeline(engine, stop);
    });
}

QCoro::Task<void> RecordingEngine::runBuiltInPipeline(QPointer<RecordingEngine> engine, BuiltInPipelineStop stop)
{
    // The reference points into the by-value parameter, which lives in the coroutine frame, so it
    // stays valid across each co_await even if the engine is gone.
    const RecordingPipelineTrace &trace = stop.trace;
    const quint64 generation = stop.pipelineGeneration;

    // Drain.
    const SharedTask<void> stopped(BlockingOperation::run([recorder = stop.recorder] {
        if (recorder)
            recorder->stop();
    }));
    // The drain must not begin until the recorder's stop has returned. The stop runs as a blocking
    // operation on its own copy of the recorder handle, so it does not depend on the engine.
    co_await stopped;
    if (!engine)
        co_return;
    if (stop.pipe) {
        QCoro::Task<QByteArray> draining = stop.pipe->drain();
        const QByteArray pcm = co_await std::move(draining);
        if (!engine)
            co_return;
        // Without a pipe, the engine keeps whatever bytes it already holds, and the later steps
        // use those. With one, the duration is recomputed from the byte count: 96000 bytes / 48000
        // gives 2.0 seconds.
        engine->m_recordedPCM = pcm;
        engine->publish(engine->m_recordingDuration, double(pcm.size()) / kBuiltInPipelineBytesPerSecond);
    }
    engine->log(trace.message(QStringLiteral("pcm_drain_complete"),
                              QStringLiteral("pcm_bytes=%1").arg(engine->m_recordedPCM.size())));
    RealtimeFinishResult finishResult;
    if (stop.realtimeClient) {
        // The settle budget depends on the size of the drained audio, so this has to follow the
        // drain. Without a client the result stays default-constructed and is passed through the
        // same decisions.
        QCoro::Task<RealtimeFinishResult> finishing = stop.realtimeClient->finish(
            RealtimeTranscriptRules::realtimeSettleBudgetMilliseconds(engine->m_recordedPCM.size()), trace.pipelineID(),
            trace.startedUptimeMilliseconds());
        finishResult = co_await std::move(finishing);
        if (!engine)
            co_return;
    }
    engine->log(trace.message(QStringLiteral("realtime_finish_complete"),
                              QStringLiteral("settled=%1 chars=%2")
                                  .arg(finishResult.settled ? QStringLiteral("true") : QStringLiteral("false"))
                                  .arg(graphemeCount(finishResult.text))));
    // The start context is resolved asynchronously and may still be pending here. Everything below
    // takes its settings from this context, not from the engine's current state.
    const RecordingStartResolvedContext context = co_await stop.configuration.startContext;
    if (!engine)
        co_return;

    // Decide.
    const RecordingProcessingConfiguration &processing = context.processing;
    const std::optional<PostProcessingMode> mode = PostProcessingMode::fromRawValue(processing.postProcessingMode);
    // Only a mode that parses as "off" shows "Transcribing..."; an unparsable mode shows
    // "Rewriting...", in line with savesBeforeDelivery.
    const QString status = mode && mode->modeCase() == PostProcessingMode::Case::off ? QStringLiteral("Transcribing...")
                                                                                      : QStringLiteral("Rewriting...");
    engine->m_realtimeClient.reset();
    if (engine->m_streamingTask)
        engine->m_streamingTask->cancel();
    engine->m_streamingTask.reset();
    // A cancellation may have taken over the display.
    if (engine->m_isTranscribing)
        engine->setStatus(status, RecordingFlowPhase::processing(status));
    if (finishResult.error)
        engine->log(QStringLiteral("realtime finish reported error=") + *finishResult.error);
    // A QByteArray copy shares its data cheaply and keeps it when the engine's member is cleared
    // at the end.
    const QByteArray pcm = engine->m_recordedPCM;
    const std::optional<QString> preview = RealtimeTranscriptRules::normalizedRealtimeTranscript(finishResult.text);
    // The preview is merely the normalized text, used for logging. The fast path also weighs the
    // finish result, the audio size and the language, so a preview can exist without a fast path.
    const std::optional<QString> fastPath = RealtimeTranscriptRules::settledRealtimeFastPathTranscript(
        finishResult, pcm.size(), processing.transcriptionLanguage);
    engine->publish(engine->m_liveTranscriptionText, QString());

    FinishedText capture{
        .text = {},
        .rawTranscript = {},
        .context = {
            .targetAppBundleIdentifier = stop.configuration.targetAppBundleIdentifier,
            .targetAppPid = stop.configuration.targetAppPid,
            .selectionToken = stop.configuration.preservesStartSelection ? context.selectionToken() : nullptr,
            .canonicalProjectId = context.canonicalProjectId,
            .displayProjectId = context.displayProjectId,
            .activeProjectName = context.activeProjectName,
            .processingConfiguration = processing,
            .pipelineTrace = trace,
        },
        .pipelineGeneration = generation,
        .deliveryCompleted = {},
    };

    if (!fastPath) {
        engine->transcribeCapturedAudio(stop.audioPath, finishResult, preview, capture);
    } else {
        // The save carries copies of everything it needs, including the home path and companion
        // services, so it can run to its end after the engine has gone. A recording of 2.0 seconds
        // is stored as 2000 ms.
        RealtimeTranscriptSave save{
            .text = *fastPath,
            .audioPath = stop.audioPath,
            .pcmData = pcm,
            .durationMs = qint64(engine->m_recordingDuration * 1000),
            .activeProjectId = context.canonicalProjectId,
            .processingConfiguration = processing,
            .language = RealtimeTranscriptRules::languageClass(processing.transcriptionLanguage),
            .recordingId = trace.pipelineID(),
            .homePath = engine->m_home,
            .pipelineTrace = trace,
            .companionServices = engine->m_operations.companionServices,
        };
        engine->log(trace.message(QStringLiteral("realtime_fast_path_ready"),
                                  QStringLiteral("chars=%1 pcm_bytes=%2").arg(graphemeCount(*fastPath)).arg(pcm.size())));
        // The selection token is null unless the stop configuration preserves the start selection,
        // so a selection that is not preserved counts as none in the intent screen.
        if (!savesBeforeDelivery(mode, *fastPath, processing, capture.context.selectionToken != nullptr)) {
            engine->publish(engine->m_isTranscribing, false);
            FinishedText finished = capture;
            finished.text = finished.rawTranscript = *fastPath;
            // Holds the audio and context that completeRealtimePersistence receives along with the
            // save's result, since the engine's own copies are cleared below.
            const AsyncPersistenceFailure recovery{
                .error = {},
                .audioPath = stop.audioPath,
                .pcmData = pcm,
                .context = capture.context,
                .pipelineGeneration = generation,
            };
            // This call is not awaited, so the tail below does not wait for the save to report.
            // The callbacks may run later, which is why they capture the guarded pointer and
            // copies rather than references to this frame.
            deliverRealtimeBeforePersistence(
                *fastPath, [save] { return saveRealtimeTranscript(save); },
                [engine, finished](QString) { return deliverFinishedText(engine, finished); },
                [engine, recovery](RealtimeFastPathSaveResult result) {
                    if (engine)
                        engine->completeRealtimePersistence(result, recovery);
                });
        } else {
            const SharedTask<RealtimeFastPathSaveResult> saving(saveRealtimeTranscript(save));
            const RealtimeFastPathSaveResult saved = co_await saving;
            if (!engine)
                co_return;
            // Runs before the tail, because its failure path may still have to write the captured
            // WAV.
            engine->settleSavedRealtimeText(saved, *fastPath, stop.audioPath, capture);
        }
    }

    // Tail: the hand-overs work on their own copies.
    engine->m_activeAudioPath.reset();
    // Must stay after both branches: clearing the audio earlier would take it away before a
    // fallback could write it to disk.
    engine->m_recordedPCM.clear();
}

// Ends the save-first path in one of three ways: deliver the companion's text, fall back to
// transcribing the WAV, or finish with an error. The capture must carry a pipeline generation,
// because the last way dereferences it.
void RecordingEngine::settleSavedRealtimeText(const RealtimeFastPathSaveResult &saved, const QString &realtimeText,
                                              const std::optional<QString> &audioPath, FinishedText capture)
{
    if (saved.text) {
        raisePersistedRecordingRevision();
        publish(m_isTranscribing, false);
        // The delivered text is the companion's and may differ from what was heard; the realtime
        // text is kept as the raw transcript.
        capture.text = *saved.text;
        capture.rawTranscript = realtimeText;
        finishWithText(std::move(capture));
        return;
    }
    log(QStringLiteral("realtime fast-path save failed error=") + saved.error.value_or(QStringLiteral("unknown")));
    // A WAV already on disk is reused; writing is tried only when the file is missing.
    if (audioPath && (QFileInfo::exists(*audioPath) || writeCapturedWAV(*audioPath))) {
        fallbackTranscribe(companionTranscription(*audioPath, realtimeText, capture));
        return;
    }
    // No delivery will follow for this generation, so its place in the gate is given up here. On
    // the other two ways out the generation travels on with the hand-over.
    m_pipelineDeliveryGate.release(*capture.pipelineGeneration);
    finish(saved.error.value_or(QStringLiteral("Failed to save transcription")));
}

void RecordingEngine::transcribeCapturedAudio(const std::optional<QString> &audioPath,
                                              const RealtimeFinishResult &finishResult,
                                              const std::optional<QString> &preview, const FinishedText &capture)
{
    // A missing path and a failed write end alike: the gate is released and the user sees that no
    // audio was captured.
    if (!audioPath || !writeCapturedWAV(*audioPath)) {
        log(QStringLiteral("no audio captured"));
        m_pipelineDeliveryGate.release(*capture.pipelineGeneration);
        const QString noAudio = QStringLiteral("No audio captured");
        finish(noAudio);
        setBlockedReason(noAudio, BlockedReasonSource::pressConsumed);
        return;
    }
    log(capture.context.pipelineTrace->message(QStringLiteral("wav_write_complete"), QStringLiteral("path=") + *audioPath));
    // Logged only when there was text that did not settle. Settled text that the fast path refused
    // for another reason passes without this line.
    if (preview && !finishResult.settled)
        log(QStringLiteral("realtime fast path skipped because final transcript did not settle"));
    log(QStringLiteral("transcribing captured full audio with quality model audioPath=%1 realtimePreviewChars=%2")
            .arg(*audioPath)
            .arg(preview ? graphemeCount(*preview) : 0));
    // No realtime text is handed over here, unlike after a failed save, where the settled text
    // goes along with the request.
    fallbackTranscribe(companionTranscription(*audioPath, std::nullopt, capture));
}

FallbackTranscription RecordingEngine::companionTranscription(const QString &audioPath,
                                                              const std::optional<QString> &realtimeText,
                                                              const FinishedText &capture)
{
    // The result is to be delivered under the capture's own generation, so this is a foreground
    // request with no background recovery generation.
    return {
        .audioPath = audioPath,
        .context = capture.context,
        .realtimeText = realtimeText,
        .pipelineGeneration = capture.pipelineGeneration,
        .deliverResult = true,
        .backgroundRecoveryGeneration = std::nullopt,
    };
}
