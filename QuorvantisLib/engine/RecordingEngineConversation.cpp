// SPDX-License-Identifier: GPL-3.0-or-later
// Conversation mode of the standalone engine: a spoken question is answered, not typed out.
#include "RecordingEngine.h"

#include <QuorvantisFoundation/DeferredLauncher.h>

#include <QCoreApplication>
#include <QDateTime>

// Passes the message to the delivery object, so command and conversation messages take the same
// way as those about pastes.
void RecordingEngine::updateDeliveryStatus(const QString &message, DeliveryStatusKind kind,
                                           std::optional<quint64> generation)
{
    m_delivery.updateDeliveryStatus(message, kind, generation);
}

// Marks the delivery as pending, shows the progress status and launches answerConversation. The
// classifier and model are picked now, so a later settings change does not affect a question
// already asked.
void RecordingEngine::runConversationMode(const QString &question,
                                          const RecordingProcessingConfiguration &processingConfiguration,
                                          const std::optional<RecordingPipelineTrace> &pipelineTrace,
                                          std::optional<quint64> pipelineGeneration,
                                          std::function<void()> deliveryCompleted)
{
    // Two values travel on. The marker falls back to the current counter, while pipelineGeneration
    // stays empty if it was empty, and settleConversation then drops the answer instead of showing
    // it.
    const quint64 pendingGeneration = pipelineGeneration.value_or(m_recordingGeneration);
    setIntentDeliveryPendingGeneration(pendingGeneration);
    updateDeliveryStatus(QStringLiteral("Answering..."), DeliveryStatusKind::processing, pipelineGeneration);
    if (pipelineTrace)
        log(pipelineTrace->message(QStringLiteral("conversation_started"), {}));
    // Launched in the application's context, not the engine's: an engine destroyed before the
    // task starts must still see its completion called.
    launch(QCoreApplication::instance(),
           [engine = QPointer<RecordingEngine>(this), classifier = intentClassifier(), question,
            model = processingConfiguration.intentModel, pipelineTrace, pipelineGeneration, pendingGeneration,
            deliveryCompleted = std::move(deliveryCompleted)] {
               return answerConversation(engine, classifier, question, model, pipelineTrace, pipelineGeneration,
                                         pendingGeneration, deliveryCompleted);
           });
}

// Owns its arguments by value, and shares ownership of the classifier, so the question can be
// answered to the end even if the engine is destroyed during the wait.
QCoro::Task<void> RecordingEngine::answerConversation(QPointer<RecordingEngine> engine,
                                                      std::shared_ptr<SpeechIntentClassifier> classifier,
                                                      QString question, QString model,
                                                      std::optional<RecordingPipelineTrace> pipelineTrace,
                                                      std::optional<quint64> pipelineGeneration,
                                                      quint64 pendingGeneration,
                                                      std::function<void()> deliveryCompleted)
{
    QCoro::Task<ConversationAnswerOutcome> answering
        = classifier->answer(question, model, SpeechIntentClassifier::conversationTimeout);
    const ConversationAnswerOutcome outcome = co_await std::move(answering);
    // Settling needs the engine, but the notice to the caller below does not, so only the settling
    // is skipped when the engine is gone.
    if (engine)
        engine->settleConversation(outcome, question, pipelineTrace, pipelineGeneration, pendingGeneration);
    // Called after settling, so the caller finds the pending marker cleared and the reply or
    // status in place. An empty function is allowed and skipped.
    if (deliveryCompleted)
        deliveryCompleted();
}

// Clears this question's marker first, so that the early returns below cannot leave it set. It
// then handles an unavailable classifier, a stale reply and a usable answer, in that order.
void RecordingEngine::settleConversation(const ConversationAnswerOutcome &outcome, const QString &question,
                                         const std::optional<RecordingPipelineTrace> &pipelineTrace,
                                         std::optional<quint64> pipelineGeneration, quint64 pendingGeneration)
{
    // A newer command or conversation may hold the pending generation by now: it stays.
    if (m_intentDeliveryPendingGeneration == pendingGeneration)
        setIntentDeliveryPendingGeneration(std::nullopt);
    // Logged before the outcome is looked at, so it marks the end of the wait, not success.
    if (pipelineTrace)
        log(pipelineTrace->message(QStringLiteral("conversation_complete"), {}));

    // Handled before the staleness check, so the failure is reported with its generation even if a
    // newer recording has begun. It also leaves the answer to be read from the variant below;
    // std::get would throw on another alternative.
    if (const auto *unavailable = std::get_if<ClassifierUnavailable>(&outcome)) {
        log(QStringLiteral("conversation unavailable: ") + unavailable->message);
        updateDeliveryStatus(QStringLiteral("Couldn't answer \u2014 transcript saved to Recent"),
                             DeliveryStatusKind::failed, pipelineGeneration);
        return;
    }
    // Stricter than isStalePipelineGeneration: a missing generation also drops the reply. With the
    // counter at 5 and no recording running, a reply for 5 is shown, while one for 4 or without a
    // generation is dropped.
    if (m_isRecording || !pipelineGeneration || *pipelineGeneration != m_recordingGeneration) {
        log(QStringLiteral("stale conversation reply dropped pipeline_generation=")
            + (pipelineGeneration ? QString::number(*pipelineGeneration) : QStringLiteral("nil")));
        // Leaves the status alone, as it may already describe the newer recording.
        return;
    }
    // Each reply gets a fresh identifier, so asking the same question twice gives two distinct
    // replies. The time is kept in UTC.
    setConversationReply(ConversationReply{QUuid::createUuid(), question, std::get<ConversationAnswer>(outcome).text,
                                           QDateTime::currentDateTimeUtc()});
    updateDeliveryStatus(QStringLiteral("Answered"), DeliveryStatusKind::ready, pipelineGeneration);
}
