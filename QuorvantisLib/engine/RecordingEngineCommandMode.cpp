// SPDX-License-Identifier: GPL-3.0-or-later
// Command mode of the standalone engine: a spoken instruction rewrites the text selected in the
// target application, and the companion's result is pasted over that selection.
#include "RecordingEngine.h"

#include <QuorvantisLib/companion/CompanionOutput.h>
#include <QuorvantisLib/selection/AccessibilitySelectionRules.h>

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/SharedTask.h>

#include <QCoreApplication>

using namespace std::chrono_literals;

namespace {
// Time the target gets to settle: when it was in front already, and after being asked to come
// forward.
constexpr auto kFrontmostSettle = 50ms;
constexpr auto kActivationSettle = 350ms;

// Used both as the status message and inside the processing phase, so the two read the same.
const QString kRewriting = QStringLiteral("Rewriting...");
}

// What one command's task needs, taken when the command began.
struct RecordingEngine::CommandRewriteJob {
    QString instruction;
    std::optional<QString> targetAppBundleIdentifier;
    std::optional<qint32> targetAppPid;
    // Holds the text as it was selected when the token was taken. The resolver compares it with
    // the live selection, and the paste gets the same token afterwards.
    std::shared_ptr<const AccessibilitySelectionToken> selectionToken;
    std::optional<QString> canonicalProjectId;
    RecordingProcessingConfiguration processing;
    std::optional<RecordingPipelineTrace> pipelineTrace;
    // Empty when the command belongs to no numbered recording; such a command is never treated as
    // stale.
    std::optional<quint64> pipelineGeneration;
    // Clears the pending marker while it is still this command's, then tells the caller.
    std::function<void()> completion;
};

// A command is stale once another recording has taken over. With generation 7, it is stale if the
// counter stands at 8, and also if the counter is still 7 but a recording is running. Without a
// generation the answer is false, so callers may dereference the generation after a true result.
bool RecordingEngine::isStalePipelineGeneration(std::optional<quint64> generation) const
{
    return generation && (*generation != m_recordingGeneration || m_isRecording);
}

// Builds the default resolver on first use and keeps it; one already set is used as it is. The
// default holds the engine by QPointer, so a copy kept by a running task does not dangle when the
// engine goes.
const RecordingEngine::RewriteSelectionResolver &RecordingEngine::rewriteSelectionResolver()
{
    if (!m_rewriteSelectionResolver)
        m_rewriteSelectionResolver = [engine = QPointer<RecordingEngine>(this)](
                                         std::optional<QString> bundle, std::optional<qint32> pid,
                                         std::shared_ptr<const AccessibilitySelectionToken> token,
                                         std::optional<quint64> generation) {
            return resolveRewriteSelection(engine, std::move(bundle), pid, std::move(token), generation);
        };
    return m_rewriteSelectionResolver;
}

// Marks the delivery as pending, checks the accessibility permission, packs the inputs into one
// shared job and launches rewriteSelection. From here on each path must either call the completion
// or hand it to the paste, or the pending marker stays set and the caller keeps waiting.
void RecordingEngine::runCommandMode(const QString &instruction, const std::optional<QString> &targetAppBundleIdentifier,
                                     std::optional<qint32> targetAppPid,
                                     std::shared_ptr<const AccessibilitySelectionToken> selectionToken,
                                     const std::optional<QString> &canonicalProjectId,
                                     const RecordingProcessingConfiguration &processingConfiguration,
                                     const std::optional<RecordingPipelineTrace> &pipelineTrace,
                                     std::optional<quint64> pipelineGeneration,
                                     std::function<void()> deliveryCompleted)
{
    // Without a generation the current counter serves as the marker, for example 5. The job still
    // carries the empty value, so the staleness checks and status updates do not take 5 for the
    // command's own generation.
    const quint64 pendingGeneration = pipelineGeneration.value_or(m_recordingGeneration);
    setIntentDeliveryPendingGeneration(pendingGeneration);
    // A newer command or conversation may hold the pending marker by then: it stays.
    auto completion = [engine = QPointer<RecordingEngine>(this), pendingGeneration,
                       deliveryCompleted = std::move(deliveryCompleted)] {
        if (engine && engine->m_intentDeliveryPendingGeneration == pendingGeneration)
            engine->setIntentDeliveryPendingGeneration(std::nullopt);
        // The caller may pass an empty function, and calling one would throw. This part does not
        // depend on the engine, so the caller is told even after the engine is destroyed.
        if (deliveryCompleted)
            deliveryCompleted();
    };

    // On this path the completion runs before runCommandMode returns, so a caller must be ready
    // for it to be called synchronously.
    if (!m_operations.protectedOperationTrust().trusted) {
        log(QStringLiteral("command mode blocked by accessibility permission"));
        updateDeliveryStatus(
            QStringLiteral("Turn on your desktop's accessibility support so Quorvantis can rewrite selected text"),
            DeliveryStatusKind::failed, pipelineGeneration);
        completion();
        return;
    }

    // Values follow the field order of CommandRewriteJob, so a new field needs its value in the
    // matching place. The completion is moved in here and must not be used directly below this
    // point.
    auto job = std::make_shared<const CommandRewriteJob>(CommandRewriteJob{
        instruction, targetAppBundleIdentifier, targetAppPid, std::move(selectionToken), canonicalProjectId,
        processingConfiguration, pipelineTrace, pipelineGeneration, std::move(completion)});
    // Launched in the application's context, not the engine's: an engine destroyed before the
    // task starts must still see its completion called.
    launch(QCoreApplication::instance(),
           [engine = QPointer<RecordingEngine>(this), resolver = rewriteSelectionResolver(), job] {
               return rewriteSelection(engine, resolver, job);
           });
}

// Takes its arguments by value, so the coroutine frame owns them through each suspension. Resolves
// the selection, runs the companion on the pool, then pastes. The engine pointer and the staleness
// of the generation are checked again after each wait, since both can change while the task is
// suspended.
QCoro::Task<void> RecordingEngine::rewriteSelection(QPointer<RecordingEngine> engine, RewriteSelectionResolver resolver,
                                                    std::shared_ptr<const CommandRewriteJob> job)
{
    const std::optional<quint64> generation = job->pipelineGeneration;
    QCoro::Task<RewriteTargetResolution> resolving
        = resolver(job->targetAppBundleIdentifier, job->targetAppPid, job->selectionToken, generation);
    const RewriteTargetResolution resolution = co_await std::move(resolving);
    // The engine can be destroyed during the wait. Only the job is usable then, and its completion
    // still has to run.
    if (!engine) {
        job->completion();
        co_return;
    }
    // Both failures end the command with a status of their own; only a confirmed selection goes on
    // to the rewrite.
    switch (resolution.kind()) {
    case RewriteTargetResolution::Kind::targetAppMissing:
        engine->log(QStringLiteral("command mode target app not found"));
        engine->updateDeliveryStatus(QStringLiteral("No target app found"), DeliveryStatusKind::failed, generation);
        job->completion();
        co_return;
    case RewriteTargetResolution::Kind::selectionUnavailable:
        engine->updateDeliveryStatus(QStringLiteral("No text selected"), DeliveryStatusKind::failed, generation);
        job->completion();
        co_return;
    case RewriteTargetResolution::Kind::selection:
        break;
    }
    // Resolving waits for the target to settle, long enough for a new recording to begin. Stopping
    // here spares the companion run and keeps the newer recording's status from being overwritten.
    if (engine->isStalePipelineGeneration(generation)) {
        engine->log(QStringLiteral("stale rewrite abandoned before CLI pipeline_generation=%1").arg(*generation));
        job->completion();
        co_return;
    }

    engine->setStatus(kRewriting, RecordingFlowPhase::processing(kRewriting));
    engine->publish(engine->m_isTranscribing, true);
    const QStringList arguments
        = rewriteCLIArgs(resolution.text(), job->instruction, job->canonicalProjectId, job->processing);
    // The deadline is fixed here, before the operation is handed to the pool, rather than when the
    // pool gets round to starting it.
    std::function<QString()> operation = makeCommandRewriteOperation(
        arguments, engine->m_home, engine->m_operations.commandCLI,
        CLIRunner::WallClockDeadline::after(CommandRewrite::kDeadlineSeconds));
    // The run blocks, so it goes to the pool while this coroutine is suspended.
    const SharedTask<QString> running(CLIRunner::runPool().run(std::move(operation)));
    // Stays empty if the run is dropped, which then ends in a failed status rather than a paste.
    QString output;
    try {
        const QString ran = co_await running;
        output = ran;
    } catch (const std::exception &) {
        // The pool dropped the run unstarted: nothing came back.
    }
    if (!engine) {
        job->completion();
        co_return;
    }
    // A newer recording's state is left as it is.
    if (engine->isStalePipelineGeneration(generation)) {
        engine->log(QStringLiteral("stale rewrite abandoned pipeline_generation=%1").arg(*generation));
        job->completion();
        co_return;
    }
    // These two fields belong to the engine and not to one command, so they are reset only after
    // the staleness check. Earlier, this would wipe the flag or live text of a newer recording.
    engine->publish(engine->m_isTranscribing, false);
    engine->publish(engine->m_liveTranscriptionText, QString());
    // An error arrives as part of the output, so it has to be recognised before the paste.
    // Otherwise the error output would replace the user's selected text.
    if (const std::optional<QString> message = CLIRunner::parseError(output, false)) {
        engine->updateDeliveryStatus(*message, DeliveryStatusKind::failed, generation);
        job->completion();
        co_return;
    }
    // Pasting an empty result would replace the selection with nothing, so it counts as a failure.
    if (output.isEmpty()) {
        engine->updateDeliveryStatus(QStringLiteral("Rewrite failed"), DeliveryStatusKind::failed, generation);
        job->completion();
        co_return;
    }
    // The completion is handed over rather than called here: the command stays pending until the
    // delivery reports that it is done.
    engine->m_delivery.pasteIntoFrontApp({
        .text = output,
        .targetAppBundleIdentifier = job->targetAppBundleIdentifier,
        .targetAppPid = job->targetAppPid,
        .restoreClipboard = true,
        .deliveryKind = PasteDeliveryKind::commandRewrite,
        .captureID = std::nullopt,
        .selectionToken = job->selectionToken,
        .pipelineTrace = job->pipelineTrace,
        .pipelineGeneration = generation,
        .deliveryCompleted = job->completion,
    });
}

// Finds the target, brings it forward if needed, lets it settle, and then confirms that it is in
// front and that its selection still matches the token. An engine lost on the way is reported as a
// missing target; the caller checks the engine before it looks at the result.
QCoro::Task<RewriteTargetResolution>
RecordingEngine::resolveRewriteSelection(QPointer<RecordingEngine> engine,
                                         std::optional<QString> targetAppBundleIdentifier,
                                         std::optional<qint32> targetAppPid,
                                         std::shared_ptr<const AccessibilitySelectionToken> selectionToken,
                                         std::optional<quint64> pipelineGeneration)
{
    if (!engine)
        co_return RewriteTargetResolution::targetAppMissing();
    // A process id can be reused after its process ends. The launch date noted for this generation
    // tells the original target from a later process with the same id; it stays empty if none was
    // noted.
    std::optional<ProcessLaunchDate> expectedLaunchDate;
    if (pipelineGeneration) {
        const auto &identities = engine->m_pasteTargets.pasteTargetProcessIdentityByGeneration;
        if (const auto found = identities.find(*pipelineGeneration); found != identities.end())
            expectedLaunchDate = found->second.launchDate;
    }
    ApplicationWorkspace &workspace = *engine->m_operations.deliveryDesktop.workspace;
    const std::optional<RunningApplication> frontmost = workspace.frontmostApplication();
    const std::optional<RunningApplication> target = selectedRunningPasteTarget(
        workspace, engine->m_pasteTargets, targetAppBundleIdentifier, targetAppPid,
        frontmost ? std::optional(frontmost->pid) : std::nullopt, pipelineGeneration);
    if (!target)
        co_return RewriteTargetResolution::targetAppMissing();

    const std::optional<RunningApplication> inFront = workspace.frontmostApplication();
    std::chrono::nanoseconds settle = kFrontmostSettle;
    // If the target is 522 and 522 is in front, the wait is 50 ms. If 410 is in front, or nothing
    // is, activation of 522 is requested and the wait is 350 ms.
    if (!inFront || inFront->pid != target->pid) {
        // This is only a request. Whether the target really came forward is tested after the wait.
        workspace.requestActivation(target->pid);
        settle = kActivationSettle;
    }
    QCoro::Task<void> settling = engine->m_scheduler.sleep(settle);
    co_await std::move(settling);
    if (!engine)
        co_return RewriteTargetResolution::targetAppMissing();

    // A launch date is demanded only when the command names both a recording and a process id.
    const bool launchDateRequired = pipelineGeneration && targetAppPid;
    // Reads the permission and the front application anew on each call. It captures locals by
    // reference, so it must not outlive this coroutine.
    const auto inFrontNow = [&engine, &workspace, &target, &expectedLaunchDate, launchDateRequired] {
        return rewriteTargetIsFrontmost(engine->m_operations.accessibilityTrustCheck(), workspace.frontmostApplication(),
                                        *target, expectedLaunchDate, launchDateRequired);
    };
    if (!inFrontNow())
        co_return RewriteTargetResolution::selectionUnavailable();
    const bool stillFrontmost = inFrontNow();
    // The text comes from the token, not from a fresh read of the target. That is why the live
    // selection must still be compared below before the text is used.
    const std::optional<QString> text = validAccessibilitySelection(
        selectionToken ? std::optional(selectionToken->identity().selectedText) : std::nullopt, stillFrontmost);
    if (!text || !selectionToken)
        co_return RewriteTargetResolution::selectionUnavailable();
    // If the user has selected something else in the meantime, the match fails and the command
    // ends as having no selection.
    QCoro::Task<bool> matching = selectionToken->matchesCurrentSelection(
        *engine->m_operations.deliveryDesktop.accessibility, target->pid, engine->m_scheduler.clock());
    // Nothing after this wait touches the engine, so it is not checked again here;
    // rewriteSelection does that on resuming.
    const bool matches = co_await std::move(matching);
    co_return matches ? RewriteTargetResolution::selection(*text) : RewriteTargetResolution::selectionUnavailable();
}
