// SPDX-License-Identifier: GPL-3.0-or-later
// Text finishing of the standalone mode: a capture's final text is delivered once, as a voice
// shortcut's content, as dictation, as an answer or as a rewrite of the selected text. Whatever is
// unsure or fails types out the raw transcript.
#include "RecordingEngine.h"

#include <QuorvantisLib/intent/IntentRouter.h>
#include <QuorvantisLib/intent/IntentScreen.h>

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/Graphemes.h>

#include <QCoreApplication>

#include <algorithm>

namespace {

// Takes a capture's final text to a single delivery. finishWithText() claims the generation, then
// tries a voice shortcut and the local screen; only text still undecided goes to classifyIntent(),
// which returns through settleIntentClassification(). Both ways meet in executeRoutedAction(),
// which pastes, answers or rewrites. The flag transcriptRetainedInRecent travels with the text so
// that the transcript is listed once. A change of m_recordingGeneration makes late work stale, and
// each way out must either call deliveryCompleted or hand it on, or whoever waits for it is never
// told.
const QString kDeciding = QStringLiteral("Deciding...");

// The shortest text that reads back as the same number; a whole number keeps its ".0".
QString intentConfidenceText(double confidence)
{
    QString text = QString::number(confidence, 'g', QLocale::FloatingPointShortest);
    // For example, 1 becomes 1.0 and 0.85 stays as it is; 1e-05 is left alone too, since a suffix
    // after the exponent would spoil the number.
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

void completeFinishedText(const FinishedText &finished)
{
    // The callback is optional and is tested here, so the early exits can call this without a test
    // of their own.
    if (finished.deliveryCompleted)
        finished.deliveryCompleted();
}

}

void RecordingEngine::finishWithText(FinishedText finished)
{
    log(QStringLiteral("finishWithText chars=%1 rawChars=%2")
            .arg(graphemeCount(finished.text))
            .arg(graphemeCount(finished.rawTranscript)));
    // The claim and the superseded test need the pipeline's generation, which every caller has.
    Q_ASSERT(finished.pipelineGeneration);
    // Where assertions are compiled out, a missing generation falls back to the current
    // recording's. It is written back because settleIntentClassification() dereferences it without
    // a test.
    const quint64 generation = finished.pipelineGeneration.value_or(m_recordingGeneration);
    finished.pipelineGeneration = generation;
    // The claim stands before anything with an effect. If two results arrive for generation 7, the
    // second ends here: nothing is pasted or listed, but its completion is still called.
    if (!m_pipelineDeliveryGate.claim(generation)) {
        log(QStringLiteral("duplicate delivery suppressed pipeline_generation=%1").arg(generation));
        return completeFinishedText(finished);
    }
    if (isStalePipelineGeneration(generation)) {
        log(QStringLiteral("delivery abandoned for superseded recording pipeline_generation=%1").arg(generation));
        return completeFinishedText(finished);
    }

    if (m_voiceShortcuts) {
        // Matched against the raw transcript and before the intent setting is looked at, so
        // shortcuts work with detection off as well. The content is listed as the processed text
        // of what was said.
        if (const std::optional<QString> content = m_voiceShortcuts->match(finished.rawTranscript)) {
            log(QStringLiteral("voice shortcut matched \u2014 pasting shortcut content"));
            pasteAsDictation(*content, finished);
            addRecentTranscription(finished.rawTranscript, content, finished);
            return;
        }
    }

    const bool accessibilityTrusted = m_operations.accessibilityTrustCheck();
    // With detection off the router gets no decision but still chooses the action, so this case
    // runs through the same delivery code as the others. The false says that the transcript is not
    // in Recent yet.
    if (!finished.context.processingConfiguration.intentDetectionEnabled)
        return executeRoutedAction(
            IntentRouter::route(std::nullopt, {.detectionEnabled = false, .accessibilityTrusted = accessibilityTrusted}),
            IntentDecisionOrigin::localScreen, false, std::move(finished));

    const bool hasSelection = finished.context.selectionToken != nullptr;
    // A local verdict is carried out within this call, so no generation is marked as pending and
    // cancelIntentProcessing() has nothing to cancel. An empty result means the screen could not
    // decide.
    if (const std::optional<IntentDecision> decision = IntentScreen::screen(finished.rawTranscript, hasSelection)) {
        log(QStringLiteral("intent decided locally intent=%1 reason=%2").arg(toString(decision->intent()), decision->reason()));
        const RoutedSpeechAction action = IntentRouter::route(
            decision, {.detectionEnabled = true, .hasSelection = hasSelection, .accessibilityTrusted = accessibilityTrusted});
        return executeRoutedAction(action, IntentDecisionOrigin::localScreen, false, std::move(finished));
    }

    // The transcript is kept whatever becomes of the classification.
    addRecentTranscription(finished.rawTranscript, std::nullopt, finished);
    // This mark is what lets canCancelIntentDelivery() say yes while the classifier works.
    setIntentDeliveryPendingGeneration(generation);
    updateDeliveryStatus(kDeciding, DeliveryStatusKind::processing, generation);
    if (finished.context.pipelineTrace)
        log(finished.context.pipelineTrace->message(QStringLiteral("intent_classification_started"), {}));
    // Launched in the application's context, not the engine's: an engine destroyed before the
    // task starts must still see its completion called.
    launch(QCoreApplication::instance(),
           [engine = QPointer<RecordingEngine>(this), classifier = intentClassifier(), finished = std::move(finished)] {
               // The arguments are copied into the coroutine's own frame, so it does not depend on
               // this closure once it is suspended.
               return classifyIntent(engine, classifier, finished);
           });
}

QCoro::Task<void> RecordingEngine::classifyIntent(QPointer<RecordingEngine> engine,
                                                  std::shared_ptr<SpeechIntentClassifier> classifier,
                                                  FinishedText finished)
{
    // The classifier is told whether a selection exists, not what it says. The timeout bounds how
    // long the text can stay undecided.
    QCoro::Task<IntentClassificationOutcome> classifying
        = classifier->classify(finished.rawTranscript, finished.context.selectionToken != nullptr,
                               finished.context.processingConfiguration.intentModel, SpeechIntentClassifier::classificationTimeout);
    const IntentClassificationOutcome outcome = co_await std::move(classifying);
    if (!engine) {
        completeFinishedText(finished);
        co_return;
    }
    engine->settleIntentClassification(outcome, std::move(finished));
}

void RecordingEngine::settleIntentClassification(const IntentClassificationOutcome &outcome, FinishedText finished)
{
    const quint64 generation = *finished.pipelineGeneration;
    // Cleared only while it is still this generation's mark. If 7 returns when 8 is already
    // pending, the mark of 8 must stay, or the newer delivery could no longer be cancelled.
    if (m_intentDeliveryPendingGeneration == generation)
        setIntentDeliveryPendingGeneration(std::nullopt);
    // A new recording began meanwhile, or the user gave the delivery up.
    if (isStalePipelineGeneration(generation)) {
        log(QStringLiteral("stale intent decision abandoned pipeline_generation=%1").arg(generation));
        return completeFinishedText(finished);
    }

    // Stays empty when the classifier is unavailable. The router then chooses without a decision,
    // so a failure takes the same path as an answer.
    std::optional<IntentDecision> decision;
    if (const auto *unavailable = std::get_if<ClassifierUnavailable>(&outcome)) {
        log(QStringLiteral("intent classifier unavailable \u2014 failing closed to dictation: ") + unavailable->message);
    } else {
        decision = std::get<IntentDecision>(outcome);
        log(QStringLiteral("intent classified intent=%1 confidence=%2 reason=%3")
                .arg(toString(decision->intent()), intentConfidenceText(decision->confidence()), decision->reason()));
    }
    if (finished.context.pipelineTrace)
        log(finished.context.pipelineTrace->message(QStringLiteral("intent_classification_complete"), {}));
    // Trust is checked again here, because the value read in finishWithText() may have changed
    // during the wait.
    const RoutedSpeechAction action
        = IntentRouter::route(decision, {.detectionEnabled = true,
                                         .hasSelection = finished.context.selectionToken != nullptr,
                                         .accessibilityTrusted = m_operations.accessibilityTrustCheck()});
    executeRoutedAction(action, IntentDecisionOrigin::classifier, true, std::move(finished));
}

// Carries out the router's choice and brings Recent up to date with it: an entry already there is
// at most amended, otherwise one is added. The completion is not called here but handed to the
// delivery being started, which may finish long after this returns.
void RecordingEngine::executeRoutedAction(const RoutedSpeechAction &action, IntentDecisionOrigin origin,
                                          bool transcriptRetainedInRecent, FinishedText finished)
{
    const QString from = toString(origin);
    switch (action.kind()) {
    case RoutedSpeechAction::Kind::paste: {
        log(QStringLiteral("intent route=paste origin=%1 literal=%2 reason=%3")
                .arg(from, action.literalRawTranscript() ? QStringLiteral("true") : QStringLiteral("false"),
                     action.reason()));
        const QString pasted = action.literalRawTranscript() ? finished.rawTranscript : finished.text;
        // Set only when the pasted text differs from the transcript. With "hello world" spoken and
        // "Hello, world." pasted, the second is kept as processed text; when both are equal, the
        // entry has none.
        const std::optional<QString> processedText
            = pasted != finished.rawTranscript ? std::optional(pasted) : std::nullopt;
        pasteAsDictation(pasted, finished);
        if (transcriptRetainedInRecent)
            attachProcessedTextToRecentTranscription(finished.rawTranscript, processedText);
        else
            addRecentTranscription(finished.rawTranscript, processedText, finished);
        return;
    }
    case RoutedSpeechAction::Kind::answerConversation:
        log(QStringLiteral("intent route=answerConversation origin=%1 reason=%2").arg(from, action.reason()));
        if (!transcriptRetainedInRecent)
            addRecentTranscription(finished.rawTranscript, std::nullopt, finished);
        // The question is what was said, not the processed text.
        runConversationMode(finished.rawTranscript, finished.context.processingConfiguration, finished.context.pipelineTrace,
                            finished.pipelineGeneration, std::move(finished.deliveryCompleted));
        return;
    case RoutedSpeechAction::Kind::rewriteSelection:
        log(QStringLiteral("intent route=rewriteSelection origin=%1 reason=%2").arg(from, action.reason()));
        if (!transcriptRetainedInRecent)
            addRecentTranscription(finished.rawTranscript, std::nullopt, finished);
        // The target and the selection token are those recorded with the capture, not what has the
        // focus now, which may have moved on while the text was processed or classified.
        runCommandMode(finished.rawTranscript, finished.context.targetAppBundleIdentifier, finished.context.targetAppPid,
                       finished.context.selectionToken, finished.context.canonicalProjectId, finished.context.processingConfiguration,
                       finished.context.pipelineTrace, finished.pipelineGeneration, std::move(finished.deliveryCompleted));
        return;
    }
}

void RecordingEngine::pasteAsDictation(const QString &text, const FinishedText &finished)
{
    // The callback is copied and finished is left whole, because the callers still read it for
    // Recent after this returns. An ordinary dictation carries no selection token.
    m_delivery.pasteIntoFrontApp({
        .text = text,
        .targetAppBundleIdentifier = finished.context.targetAppBundleIdentifier,
        .targetAppPid = finished.context.targetAppPid,
        .restoreClipboard = true,
        .deliveryKind = PasteDeliveryKind::ordinaryDictation,
        .captureID = std::nullopt,
        .selectionToken = {},
        .pipelineTrace = finished.context.pipelineTrace,
        .pipelineGeneration = finished.pipelineGeneration,
        .deliveryCompleted = finished.deliveryCompleted,
    });
}

void RecordingEngine::addRecentTranscription(const QString &rawText, const std::optional<QString> &processedText,
                                             const FinishedText &finished)
{
    // The project is the one in the capture's context, so a switch of project meanwhile does not
    // move the entry. The time is that of this call, by the scheduler's clock.
    recordTranscription({.id = QUuid::createUuid(),
                         .rawText = rawText,
                         .processedText = processedText,
                         .timestamp = m_scheduler.clock().currentDateTime(),
                         .projectId = finished.context.displayProjectId,
                         .projectName = finished.context.activeProjectName,
                         .captureID = std::nullopt,
                         .audioURL = std::nullopt});
}

// Replaces the entry that was added before classification. It is looked up by its raw text, so of
// two captures with the same words the latest is taken. The new entry gets a fresh id but keeps
// the time and project of the old one.
void RecordingEngine::attachProcessedTextToRecentTranscription(const QString &rawText,
                                                               const std::optional<QString> &processedText)
{
    // Nothing to attach: the entry already holds the transcript, and skipping the replacement
    // keeps its id and spares a change signal.
    if (!processedText)
        return;
    // The list is newest first.
    const auto entry = std::find_if(m_recentTranscriptions.begin(), m_recentTranscriptions.end(),
                                    [&rawText](const TranscriptionResult &result) { return result.rawText == rawText; });
    // The entry may have left the list during the wait; none is added in its place.
    if (entry == m_recentTranscriptions.end())
        return;
    *entry = TranscriptionResult{.id = QUuid::createUuid(),
                                 .rawText = entry->rawText,
                                 .processedText = processedText,
                                 .timestamp = entry->timestamp,
                                 .projectId = entry->projectId,
                                 .projectName = entry->projectName,
                                 .captureID = std::nullopt,
                                 .audioURL = std::nullopt};
    Q_EMIT changed();
}

bool RecordingEngine::canCancelIntentDelivery() const
{
    // Both conditions are needed: the mark says that a decision is awaited, and an idle delivery
    // says that no paste is under way which could no longer be taken back.
    return m_intentDeliveryPendingGeneration && m_delivery.isIdle();
}

void RecordingEngine::cancelIntentProcessing()
{
    if (!canCancelIntentDelivery())
        return;
    // Logged before the generation is raised, so the message names the cancelled one. If 7 was
    // pending, the current generation becomes 8, and the classifier's answer for 7 is dropped as
    // stale with only its completion called.
    log(QStringLiteral("intent delivery cancelled by user generation=%1").arg(m_recordingGeneration));
    // What is in flight finds itself stale when it returns.
    ++m_recordingGeneration;
    // Cleared now and not when the classifier returns, so a second cancel does nothing and does
    // not raise the generation again.
    setIntentDeliveryPendingGeneration(std::nullopt);
    publish(m_isTranscribing, false);
    publish(m_liveTranscriptionText, QString());
    // The message holds because finishWithText() adds the transcript to Recent before it marks a
    // generation as pending.
    setStatus(QStringLiteral("Cancelled \u2014 transcript saved to Recent"), RecordingFlowPhase::idle());
}
