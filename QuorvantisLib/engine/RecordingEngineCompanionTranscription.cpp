// SPDX-License-Identifier: GPL-3.0-or-later
// The standalone pipeline's full-audio road: the companion transcribes and stores a capture's WAV
// file, and its text is delivered, or, for a recovery, only its outcome is told.
#include "RecordingEngine.h"

#include "CompanionPipelineArguments.h"

#include <QuorvantisLib/companion/CompanionOutput.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisLib/diagnostics/NativeErrorSanitizer.h>
#include <QuorvantisLib/realtime/RealtimeTranscriptRules.h>

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/Graphemes.h>

#include <QCoreApplication>

// What one companion run yields, read off the main thread.
struct RecordingEngine::CompanionTranscriptionOutcome {
    // The unparsed output, kept so that its beginning can be logged when it holds no transcript.
    QString output;
    // Error and text are never both set. Both are empty when the run gave no transcript or was
    // dropped by the pool.
    std::optional<QString> error;
    std::optional<QString> text;
    std::optional<QString> rawTranscript;
};

// Runs the companion on the pool and settles the outcome back in the engine. With deliverResult
// set, the run shows as the engine's current work; a background recovery changes only the delivery
// status, so it does not look like a new transcription.
void RecordingEngine::fallbackTranscribe(FallbackTranscription transcription)
{
    if (transcription.deliverResult) {
        publish(m_isTranscribing, true);
        // With post-processing off the companion only transcribes; in the other modes the status
        // names the rewriting.
        const QString status = transcription.context.processingConfiguration.postProcessingMode == QLatin1String("off")
            ? QStringLiteral("Transcribing...")
            : QStringLiteral("Rewriting...");
        setStatus(status, RecordingFlowPhase::processing(status));
    } else if (transcription.backgroundRecoveryGeneration) {
        updateBackgroundRecoveryStatus(QStringLiteral("Pasted; recovering recording..."), DeliveryStatusKind::ready,
                                       *transcription.backgroundRecoveryGeneration);
    }
    // Built in a statement of its own because the next one moves the transcription into the task.
    QStringList arguments = transcribeCLIArgs(transcription);
    launch(QCoreApplication::instance(),
           [engine = QPointer<RecordingEngine>(this), transcription = std::move(transcription),
            arguments = std::move(arguments), home = m_home,
            services = m_operations.companionServices]() -> QCoro::Task<void> {
               // The run gets copies of its arguments, home, services and trace. It works on a
               // pool thread and may outlast the engine, so it must not reach for engine members.
               const SharedTask<CompanionTranscriptionOutcome> running(
                   CLIRunner::runPool().run([arguments, home, services, trace = transcription.context.pipelineTrace] {
                       // Written straight to the log file's home rather than through the engine's
                       // log, which this thread must not use.
                       if (trace)
                           NativeAppLog::write(trace->message(QStringLiteral("helper_started"),
                                                              QStringLiteral("operation=batch_transcribe")),
                                               home);
                       CompanionTranscriptionOutcome ran;
                       ran.output = CLIRunner::runForStandardOutput(
                           { .arguments = arguments, .home = home, .timeout = 120, .services = services });
                       ran.error = CLIRunner::parseError(ran.output, false);
                       // Text is parsed only from output without an error, so an error reply
                       // cannot be taken for a transcript.
                       if (!ran.error) {
                           ran.text = CLIRunner::parseJSON(ran.output);
                           ran.rawTranscript = CLIRunner::parseRawTranscript(ran.output);
                       }
                       return ran;
                   }));
               // Left at its defaults if the run is dropped. Settling then finds neither error nor
               // text and falls back on the realtime transcript, if there is one.
               CompanionTranscriptionOutcome outcome;
               try {
                   const CompanionTranscriptionOutcome ran = co_await running;
                   outcome = ran;
               } catch (const std::exception &) {
                   // The pool dropped the run unstarted: nothing came back.
               }
               // With the engine gone there is nobody to deliver to or inform, so the outcome is
               // discarded.
               if (engine)
                   engine->settleFallbackTranscription(transcription, outcome);
           });
}

// Logs the outcome, settles on a final text and then takes one of two roads: delivery through
// finishWithText, or a status for the background recovery.
void RecordingEngine::settleFallbackTranscription(const FallbackTranscription &transcription,
                                                  const CompanionTranscriptionOutcome &outcome)
{
    const std::optional<RecordingPipelineTrace> &trace = transcription.context.pipelineTrace;
    if (trace)
        log(trace->message(outcome.error ? QStringLiteral("helper_processing_store_failed")
                                         : QStringLiteral("helper_processing_store_complete"),
                           {}));
    // Three cases: an error, a transcript, or output that holds neither. Only the second means a
    // new stored recording, so only it raises the revision.
    if (outcome.error) {
        log(QStringLiteral("cli transcription failed error=") + NativeErrorSanitizer::sanitize(*outcome.error));
    } else if (outcome.text) {
        log(QStringLiteral("cli transcription succeeded chars=%1").arg(graphemeCount(*outcome.text)));
        // The companion has stored the recording.
        raisePersistedRecordingRevision();
    } else {
        // Cut to the first 160 graphemes, which bounds the log line without splitting a visible
        // character.
        log(QStringLiteral("cli transcription empty output=") + leadingGraphemes(outcome.output, 160).toString());
    }
    if (outcome.error || !outcome.text)
        log(QStringLiteral("using realtime transcript fallback chars=%1")
                .arg(transcription.realtimeText ? graphemeCount(*transcription.realtimeText) : 0));

    // A failed companion run need not lose the dictation: the realtime transcript is passed along
    // as a possible substitute.
    const RealtimeTranscriptRules::FinalTranscript resolved
        = RealtimeTranscriptRules::resolveFinalTranscript(outcome.text, outcome.error, transcription.realtimeText);
    // Prepared in each case but used only where no text was resolved. The default covers a failure
    // that brings no status of its own.
    const QString failure = NativeErrorSanitizer::sanitize(resolved.failureStatus.value_or(QStringLiteral("Transcription failed")));
    if (transcription.deliverResult) {
        if (!resolved.text) {
            // No text will be delivered for this generation, so its entry in the gate is released
            // before the recording finishes as failed.
            if (transcription.pipelineGeneration)
                m_pipelineDeliveryGate.release(*transcription.pipelineGeneration);
            finish(failure);
            return;
        }
        publish(m_isTranscribing, false);
        // The raw transcript is the companion's if present, then the realtime one, then the final
        // text. With no companion raw text, a realtime "helo world" and a final "Hello world", the
        // raw transcript is "helo world".
        finishWithText({
            .text = *resolved.text,
            .rawTranscript = outcome.rawTranscript.value_or(transcription.realtimeText.value_or(*resolved.text)),
            .context = transcription.context,
            .pipelineGeneration = transcription.pipelineGeneration,
            .deliveryCompleted = {},
        });
        // A delivered transcription ends here, so the recovery messages below concern only runs
        // that deliver nothing.
        return;
    }
    if (resolved.text && trace)
        log(trace->message(QStringLiteral("async_persistence_recovered"), {}));
    // The status speaks of a paste that has already happened; success or failure here concerns
    // only the stored recording.
    if (const std::optional<quint64> generation = transcription.backgroundRecoveryGeneration) {
        if (resolved.text)
            updateBackgroundRecoveryStatus(QStringLiteral("Pasted and saved"), DeliveryStatusKind::ready, *generation);
        else
            updateBackgroundRecoveryStatus(QStringLiteral("Pasted, but recording could not be saved: ") + failure,
                                           DeliveryStatusKind::failed, *generation);
    }
}
