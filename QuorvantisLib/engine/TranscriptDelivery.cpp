// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptDelivery.h"

#include <QuorvantisLib/delivery/ClipboardSnapshot.h>
#include <QuorvantisLib/delivery/PasteDeliveryReport.h>
#include <QuorvantisLib/delivery/PasteFallbackWriter.h>
#include <QuorvantisLib/delivery/SubmitKeystroke.h>
#include <QuorvantisLib/delivery/UnconfirmedPasteReport.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisLib/keystroke/PasteKeystroke.h>
#include <QuorvantisLib/target/PasteTargetActivation.h>
#include <QuorvantisLib/verification/AccessibilityArrival.h>
#include <QuorvantisLib/verification/FocusedTextProbe.h>
#include <QuorvantisLib/verification/PasteDeliveryVerifier.h>

#include <QuorvantisFoundation/Graphemes.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisPlatform/Accessibility.h>
#include <QuorvantisPlatform/ApplicationWorkspace.h>

namespace {
// Longest wait, after a paste that was not confirmed, for the target to fetch the transcript
// before the user's clipboard comes back; it comes back as soon as the target has fetched it.
constexpr DeliveryTime kSettlementDelay { 3.0 };
constexpr DeliveryTime kVerificationDelay { 0.15 };
// The read-back and unconfirmed-paste log lines print this as their total, so they stay right when
// it changes.
constexpr int kVerificationAttempts = 4;
// Longest wait for a target on the accessibility bus to tell whether its focused field takes a
// password; a busy one is asked again after a pause while the wait lasts.
constexpr std::chrono::milliseconds kPasswordFieldBudget { 2000 };
constexpr std::chrono::milliseconds kPasswordFieldRetryPause { 100 };

const QString kClipboardNotUpdated = QStringLiteral("Transcription ready, but the clipboard could not be updated");
const QString kCancelledAccessibilityOff =
    QStringLiteral("Paste cancelled because your desktop's accessibility support was turned off");
const QString kPasswordFieldUnanswered =
    QStringLiteral("Paste not typed because the app did not say in time whether this field takes a password");
const QString kRestartToConfirm = QStringLiteral("Paste sent, delivery unconfirmed \u2014 accessibility support was just "
                                                 "turned on; restart the app so pastes can be confirmed");

QString transcriptDeliveryBoolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// An unconfirmed paste shares the `ready` phase with a confirmed one, so the message alone tells
// the two apart. The switch has no default: a new status kind needs its own case, or it runs into
// Q_UNREACHABLE.
RecordingFlowPhase phaseFor(DeliveryStatusKind kind, const QString &message)
{
    switch (kind) {
    case DeliveryStatusKind::processing:
        return RecordingFlowPhase::processing(message);
    case DeliveryStatusKind::ready:
    case DeliveryStatusKind::unconfirmed:
        return RecordingFlowPhase::ready(message);
    case DeliveryStatusKind::failed:
        return RecordingFlowPhase::failed(message);
    }
    Q_UNREACHABLE();
}

// Looks up what a per-generation table holds. Null means either that no generation was given or
// that the table has no entry for it. The pointer leads into the map, so it must be used before
// that entry is removed.
template<typename Map>
const typename Map::mapped_type *entry(const Map &map, std::optional<quint64> generation)
{
    if (!generation)
        return nullptr;
    const auto found = map.find(*generation);
    return found == map.end() ? nullptr : &found->second;
}

// Two kinds of evidence count: the text was seen in the field's value or in its selected text.
// verify() keeps the read that gave such evidence for the submit key's later check of the field.
bool isConfirmed(const PasteDeliveryEvidence &evidence)
{
    return evidence.kind() == PasteDeliveryEvidence::Kind::confirmedByFocusedValue
           || evidence.kind() == PasteDeliveryEvidence::Kind::confirmedBySelectedText;
}

// Gives outcomes that were not observed a stage of their own, while recordedStatus() files them
// under notDelivered together with the failures.
QString traceStage(PasteDeliveryOutcome::Kind outcome)
{
    switch (outcome) {
    case PasteDeliveryOutcome::Kind::pasted:
        return QStringLiteral("paste_delivery_confirmed");
    case PasteDeliveryOutcome::Kind::deliveredUnverified:
        return QStringLiteral("paste_delivery_unverified");
    case PasteDeliveryOutcome::Kind::deliveryNotObserved:
        return QStringLiteral("paste_delivery_not_observed");
    default:
        return QStringLiteral("paste_failed");
    }
}

// Lets a future be awaited as a task. The future is taken by value so that it lives in the
// coroutine's frame until the answer is there.
QCoro::Task<PasswordFieldAnswer> answerOf(QFuture<PasswordFieldAnswer> question)
{
    const SharedTask<PasswordFieldAnswer> asked(std::move(question));
    co_return co_await asked;
}

// Whether the focused field of process `pid` takes a password, asked until it tells or `deadline`
// passes: a search of a busy target's tree can miss an answer well before the deadline. Asked no
// more once `lifetime` (the delivery's, which `accessibility` and `scheduler` outlive) has expired.
QCoro::Task<PasswordFieldAnswer> passwordFieldAnswer(Accessibility *accessibility, Scheduler *scheduler,
                                                     std::weak_ptr<int> lifetime, qint32 pid, Deadline deadline)
{
    for (;;) {
        QCoro::Task<PasswordFieldAnswer> asking = answerOf(accessibility->focusedElementIsPasswordText(pid, deadline));
        const PasswordFieldAnswer answer = co_await std::move(asking);
        // Gives up when no more than one pause is left, since sleeping would use up the rest of
        // the budget. With 2000 ms in all and 60 ms left, an unanswered question is returned at
        // once; with 400 ms left it is asked again after 100 ms.
        if (answer != PasswordFieldAnswer::unanswered || deadline.remaining() <= kPasswordFieldRetryPause)
            co_return answer;
        QCoro::Task<void> pausing = scheduler->sleep(kPasswordFieldRetryPause);
        co_await std::move(pausing);
        // The delivery can be destroyed during the pause. The loop then ends as unanswered instead
        // of asking the target once more for nobody.
        if (lifetime.expired())
            co_return PasswordFieldAnswer::unanswered;
    }
}

// The field as it is now, compared with the read that confirmed the paste.
QCoro::Task<FieldReadiness> fieldReadinessNow(std::optional<FocusedTextRead> confirmingRead,
                                              std::shared_ptr<const FocusedTextProbe> probe)
{
    // Without a captured field there is nothing to read. The missing element is passed on as the
    // current read, so fieldReadiness() makes the decision in this case too.
    if (!probe)
        co_return fieldReadiness(confirmingRead, FocusedTextReadFailure::elementUnavailable);
    QCoro::Task<FocusedTextRead> reading = probe->readBack();
    const FocusedTextRead current = co_await std::move(reading);
    co_return fieldReadiness(confirmingRead, current);
}

// The status kept with the recent paste. Everything but a confirmed or an unverified paste is
// recorded as not delivered, including a paste that was sent but not observed.
RecentPasteDeliveryStatus recordedStatus(PasteDeliveryOutcome::Kind outcome)
{
    switch (outcome) {
    case PasteDeliveryOutcome::Kind::pasted:
        return RecentPasteDeliveryStatus::confirmed;
    case PasteDeliveryOutcome::Kind::deliveredUnverified:
        return RecentPasteDeliveryStatus::unconfirmed;
    default:
        return RecentPasteDeliveryStatus::notDelivered;
    }
}
}

// One transaction's request, its resolved target and the cells its callbacks share; it lives until
// both the completion and the settlement have run.
struct TranscriptDelivery::Transaction {
    TranscriptDelivery::Request request;
    qsizetype characters = 0;
    RunningApplication target;
    // The identity the running target must keep matching, for the activation as well as for the
    // submit key. It comes from the process recorded for the generation when there is one,
    // otherwise from the target found at submission.
    PasteApplicationObservation expected;
    bool alreadyFrontmost = false;
    // The trust for this paste came from switching the desktop's accessibility on just now:
    // applications started before join the accessibility bus a moment later, if at all.
    bool accessibilityJustEnabled = false;
    // After the switch, the target did not join the bus in time: it may not show its text until
    // it restarts.
    bool targetOffTheBus = false;
    // The target no longer shows the selection this paste is to replace.
    bool selectionChanged = false;

    // Taken by prepare() only when the request restores the clipboard; while it is empty settle()
    // gives nothing back.
    std::optional<ClipboardSnapshot> snapshot;
    // The snapshot was restored without types that did not arrive in time when it was taken.
    bool restoredWithoutMissed = false;
    // The status the paste ended with, shown before or after the restore.
    QString completionStatus;
    DeliveryStatusKind completionKind = DeliveryStatusKind::failed;
    // The clipboard's change count as reported with our write. Empty until a write was attempted,
    // or when the write reported none. Without it ownership cannot be shown: payloadIsReady
    // answers no and settle() treats the clipboard as not ours.
    std::optional<quint64> ownershipChangeCount;
    std::optional<PasteboardWriteResult> writeResult;
    // Set by settle() when the target was unavailable and the clipboard no longer held our write.
    // complete() then makes no second copy, which would overwrite the newer contents.
    bool ownershipLost = false;
    std::shared_ptr<const FocusedTextProbe> probe;
    // The read that confirmed the paste. The submit key compares the field with it, so that the
    // key is judged against the field as the paste left it.
    std::optional<FocusedTextRead> confirmingRead;
    // Starts as unverified, so a paste that ends before its first check still has evidence for its
    // report.
    PasteDeliveryEvidence latestEvidence =
        PasteDeliveryEvidence::unverified(PasteDeliveryUnverifiedReason::readBackNotAttempted());
    // Counts reads of the field, not calls of verify(): a call without a probe leaves it as it is.
    int readBackCount = 0;
    // The last read-back and how long it took, for the account of an unconfirmed paste.
    std::optional<FocusedTextRead> latestRead;
    std::chrono::milliseconds latestReadTime{0};
};

TranscriptDelivery::TranscriptDelivery(TranscriptDeliveryHost &host, const RecordingEngineOperations &operations,
                                       Scheduler &scheduler)
    : m_host(host)
    , m_operations(operations)
    , m_scheduler(scheduler)
{
}

TranscriptDelivery::~TranscriptDelivery() = default;

void TranscriptDelivery::log(const QString &message) const
{
    NativeAppLog::write(message, m_host.home());
}

PasteTransactionCoordinator &TranscriptDelivery::coordinator()
{
    // Made on first use. revokePendingAutomaticSubmission() tests the pointer itself, so asking it
    // to revoke does not create a coordinator.
    if (!m_coordinator) {
        m_coordinator = std::make_unique<PasteTransactionCoordinator>(
            m_scheduler,
            [this](const QString &text) { return writeClipboardAttempt(text, *desktop().clipboard); },
            [this] { return postPaste(); },
            // The scheduler's own clock, counted from the process's delivery origin.
            [this] { return DeliveryTime(m_scheduler.clock().now() - PasteActivation::clockOrigin()); });
        m_coordinator->setPendingTransactionWillChange([this] { m_host.deliveryBusyWillChange(); });
    }
    return *m_coordinator;
}

// Builds a fresh probe for each use. Its functions capture the desktop services and a weak
// lifetime but not `this`, so a question that is still open does not reach into a destroyed
// delivery.
SecureInputProbe TranscriptDelivery::secureInputProbe() const
{
    Accessibility *accessibility = desktop().accessibility;
    ApplicationWorkspace *workspace = desktop().workspace;
    Scheduler *scheduler = &m_scheduler;
    return SecureInputProbe(
        *desktop().screenLock,
        [accessibility, scheduler, lifetime = std::weak_ptr<int>(m_lifetime)](qint32 pid) {
            // The deadline is made when the question is asked and not when the probe is built, so
            // each question has the whole 2000 ms.
            return passwordFieldAnswer(accessibility, scheduler, lifetime, pid, scheduler->deadline(kPasswordFieldBudget));
        },
        [workspace](qint32 pid) -> std::optional<QString> {
            const std::optional<RunningApplication> application = workspace->runningApplication(pid);
            return application ? application->bundleIdentifier : std::nullopt;
        });
}

// Called by the coordinator to send the paste to m_keystrokeTargetPid. The probe and the keystroke
// are locals of the coroutine and stay alive in its frame while the posting is awaited.
QCoro::Task<PasteKeystrokeAttempt> TranscriptDelivery::postPaste()
{
    const std::weak_ptr<int> lifetime = m_lifetime;
    const SecureInputProbe probe = secureInputProbe();
    PasteKeystroke keystroke(probe, *desktop().keystrokes);
    QCoro::Task<PasteKeystrokeResult> posting = keystroke.post(m_keystrokeTargetPid);
    const PasteKeystrokeResult result = co_await std::move(posting);
    // The member may be written only if the delivery still exists after the wait; the attempt is
    // returned either way, since it lives in the frame. completionMessage() later reads the stored
    // state to tell a password field from an app that did not answer.
    if (!lifetime.expired())
        m_lastPasteSecureInputProbe = result.secureInput;
    co_return result.attempt;
}

QCoro::Task<SecureInputState> TranscriptDelivery::secureInputNow(qint32 pid)
{
    const SecureInputProbe probe = secureInputProbe();
    QCoro::Task<SecureInputState> probing = probe.current(pid);
    co_return co_await std::move(probing);
}

// `targetReady` is handed on to the keystroke so that the target can be checked again close to the
// press, as the secure-input question may take a while.
QCoro::Task<bool> TranscriptDelivery::postSubmitKey(RecordingSubmitKey key, qint32 pid,
                                                    std::function<bool()> targetReady)
{
    const SecureInputProbe probe = secureInputProbe();
    SubmitKeystroke keystroke(probe, *desktop().modifiers, *desktop().keystrokes);
    QCoro::Task<bool> posting = keystroke.post(key, pid, std::move(targetReady));
    co_return co_await std::move(posting);
}

// Withdraws a submit key that is still waiting behind its paste. It does nothing without a
// coordinator or a pending submission, and the paste itself is not cancelled here.
void TranscriptDelivery::revokePendingAutomaticSubmission()
{
    if (m_coordinator && m_coordinator->pendingAutomaticSubmission())
        m_coordinator->pendingAutomaticSubmission()->revoke();
}

QCoro::Task<bool> TranscriptDelivery::copyToClipboard(const QString &text)
{
    // The leading `::` picks the free function. Without it the name would find this member, which
    // hides the free one.
    return ::copyToClipboard(text, *desktop().clipboard);
}

// With generation 7, the delivery is superseded once the host is at 8, and also while the host is
// at 7 but recording. A delivery without a generation belongs to no pipeline and is not
// superseded.
bool TranscriptDelivery::isSuperseded(std::optional<quint64> generation) const
{
    return generation && (*generation != m_host.recordingGeneration() || m_host.isRecording());
}

void TranscriptDelivery::updateDeliveryStatus(const QString &message, DeliveryStatusKind kind,
                                              std::optional<quint64> generation, QStringView work)
{
    // Stricter than isSuperseded(): a host that is transcribing also suppresses the status, so an
    // old delivery does not cover what the newer work shows. Statuses without a generation pass
    // through.
    if (generation
        && (*generation != m_host.recordingGeneration() || m_host.isRecording() || m_host.isTranscribing())) {
        log(work.toString() + QStringLiteral(" status suppressed for superseded pipeline generation=%1").arg(*generation));
        return;
    }
    m_host.showDeliveryStatus(message, phaseFor(kind, message));
}

// The entry's gates, in order; the first one that ends the delivery returns.
void TranscriptDelivery::pasteIntoFrontApp(Request request)
{
    const qsizetype characters = graphemeCount(request.text);
    const std::optional<quint64> generation = request.pipelineGeneration;
    if (request.pipelineTrace)
        log(request.pipelineTrace->message(QStringLiteral("paste_requested"), QStringLiteral("chars=%1").arg(characters)));
    log(QStringLiteral("paste requested chars=%1 target=%2 pid=%3 accessibility=%4")
            .arg(characters)
            .arg(request.targetAppBundleIdentifier.value_or(QStringLiteral("nil")),
                 request.targetAppPid ? QString::number(*request.targetAppPid) : QStringLiteral("nil"),
                 transcriptDeliveryBoolText(m_operations.accessibilityTrustCheck())));

    // Captures the request by reference, so it may be used only inside this call.
    // endWithoutPaste() is a coroutine that can outlast the call, and so takes its own copy and
    // reports completion itself.
    const auto finish = [&request] {
        if (request.deliveryCompleted)
            request.deliveryCompleted();
    };
    if (isSuperseded(generation)) {
        log(QStringLiteral("paste abandoned for superseded recording pipeline_generation=%1").arg(*generation));
        return finish();
    }
    // The setting governs automatic pastes; a paste the user asked for by hand goes ahead with it
    // off. The transcript is not copied here, only reported as ready.
    if (!m_host.autoPasteEnabled() && request.deliveryKind != PasteDeliveryKind::manualPaste) {
        updateDeliveryStatus(QStringLiteral("Transcript ready \u2014 auto-paste is off"), DeliveryStatusKind::ready,
                             generation);
        return finish();
    }

    const bool rewrite = request.deliveryKind == PasteDeliveryKind::commandRewrite;
    std::optional<RecordingSubmitKey> submitKey;
    // A rewrite neither takes a submit key nor passes the frozen-target gate below.
    if (!rewrite) {
        // The host is asked for the key for other kinds than dictation too, but only an ordinary
        // dictation carries it into its transaction.
        const std::optional<RecordingSubmitKey> taken = m_host.takeAutomaticSubmitKey(generation.value_or(0));
        if (request.deliveryKind == PasteDeliveryKind::ordinaryDictation)
            submitKey = taken;
        const PasteTargetGenerationTables &tables = m_host.pasteTargets();
        // A target was frozen for this generation, yet no process was recorded for it. Pasting
        // could then land in a different application, so the delivery ends without a paste.
        if (entry(tables.frozenPasteTargetsByGeneration, generation)
            && !entry(tables.pasteTargetProcessIdentityByGeneration, generation)) {
            endWithoutPaste(request, CopyOnlyEnding::noTarget, std::nullopt);
            return;
        }
    }

    // Asked after the gates above because it may prompt the user: a delivery that was superseded
    // or has auto-paste off ends without raising the question.
    const AccessibilityTrustResult trust = m_operations.protectedOperationTrust();
    if (!trust.trusted) {
        // didPrompt only chooses the wording: the user is either told to turn the support on, or
        // told that it is still being waited for.
        endWithoutPaste(request, trust.didPrompt ? CopyOnlyEnding::untrustedPrompted : CopyOnlyEnding::untrusted,
                        request.targetAppBundleIdentifier);
        return;
    }

    ApplicationWorkspace &workspace = *desktop().workspace;
    const std::optional<RunningApplication> frontmost = workspace.frontmostApplication();
    const std::optional<qint32> frontmostPid = frontmost ? std::optional(frontmost->pid) : std::nullopt;
    // Chosen from the frozen tables, the requested application and the one in front now. The
    // frontmost process is read once, so this choice and `alreadyFrontmost` rest on the same
    // observation.
    const std::optional<RunningApplication> target =
        selectedRunningPasteTarget(workspace, m_host.pasteTargets(), request.targetAppBundleIdentifier,
                                   request.targetAppPid, frontmostPid, generation);
    if (!target) {
        endWithoutPaste(request, CopyOnlyEnding::noTarget, request.targetAppBundleIdentifier);
        return;
    }

    // Trust that is there and was prompted for just now means that accessibility has only been
    // switched on, which makes prepare() wait for the target to join the bus.
    submitTransaction(request, characters, *target, frontmostPid, submitKey, trust.didPrompt);
}

// Ends a delivery that cannot paste: copy, record, status, then the caller's callback. The request
// is held by value because the copy is awaited after pasteIntoFrontApp() has returned.
QCoro::Task<void> TranscriptDelivery::endWithoutPaste(Request request, CopyOnlyEnding ending,
                                                      std::optional<QString> fallbackBundle)
{
    const bool rewrite = request.deliveryKind == PasteDeliveryKind::commandRewrite;
    bool copied = false;
    // A rewrite is not copied, so the user's clipboard stays untouched and the messages below
    // speak of a cancelled paste rather than a copy.
    if (!rewrite) {
        const std::weak_ptr<int> lifetime = m_lifetime;
        QCoro::Task<bool> copying = m_operations.pasteFallbackWriter(request.text);
        copied = co_await std::move(copying);
        // The copy may outlast the delivery; the host and the other members must not be used after
        // that.
        if (lifetime.expired())
            co_return;
    }
    appendUndeliveredPaste(request.text, copied, request.captureID, request.pipelineGeneration, fallbackBundle);

    QString message;
    if (ending == CopyOnlyEnding::noTarget) {
        log(QStringLiteral("paste target app not found"));
        message = rewrite  ? QStringLiteral("Paste cancelled because the target app is unavailable")
                  : copied ? QStringLiteral("Copied \u2014 no target app found")
                           : kClipboardNotUpdated;
    } else {
        log(QStringLiteral("paste blocked by accessibility permission"));
        if (rewrite)
            message = kCancelledAccessibilityOff;
        else if (!copied)
            message = kClipboardNotUpdated;
        else if (ending == CopyOnlyEnding::untrustedPrompted)
            message = QStringLiteral("Copied \u2014 turn on your desktop's accessibility support so Quorvantis can paste");
        else
            message = QStringLiteral("Copied \u2014 waiting for your desktop's accessibility support to be turned on");
    }
    // Shown as failed even when the copy worked, because the text did not reach an application.
    updateDeliveryStatus(message, DeliveryStatusKind::failed, request.pipelineGeneration);
    if (request.deliveryCompleted)
        request.deliveryCompleted();
}

// Keeps the text among the recent pastes although it was not delivered. The frozen target names
// the entry if there is one, then the fallback bundle. With neither, and with a failed copy, the
// entry reads "No target app", has no location and says "Paste not delivered".
void TranscriptDelivery::appendUndeliveredPaste(const QString &text, bool copied,
                                                const std::optional<QString> &captureID,
                                                std::optional<quint64> pipelineGeneration,
                                                const std::optional<QString> &fallbackBundle)
{
    std::optional<RecordingPasteTarget> target;
    if (const auto *selection = entry(m_host.pasteTargets().frozenPasteTargetsByGeneration, pipelineGeneration);
        selection && selection->kind == RecordingPasteTargetSelection::Kind::frozen)
        target = selection->target;

    m_host.addRecentPaste(RecentPaste::make(
        {
            .text = text,
            .bundleIdentifier = target ? std::optional(target->bundleIdentifier) : fallbackBundle,
            .appName = target ? target->applicationName : fallbackBundle.value_or(QStringLiteral("No target app")),
            .location = copied ? QStringLiteral("Clipboard only") : QString(),
            .status = copied ? QStringLiteral("Copied; paste not delivered") : QStringLiteral("Paste not delivered"),
            .verified = false,
            .captureID = captureID,
            .deliveryStatus = RecentPasteDeliveryStatus::notDelivered,
            .submission = std::nullopt,
        },
        m_scheduler.clock()));
}

// Sets up the state one paste shares between its callbacks and hands it to the coordinator, which
// drives preparing, writing, pasting, checking, completing and settling through the functions
// built in transactionRequest().
void TranscriptDelivery::submitTransaction(const Request &request, qsizetype characters, const RunningApplication &target,
                                           std::optional<qint32> frontmostPid,
                                           std::optional<RecordingSubmitKey> submitKey, bool accessibilityJustEnabled)
{
    const std::optional<quint64> generation = request.pipelineGeneration;
    // Points into the host's table and is used only to fill `expected` below, where the values are
    // copied.
    const PasteTargetProcessIdentity *identity =
        entry(m_host.pasteTargets().pasteTargetProcessIdentityByGeneration, generation);

    const auto transaction = std::make_shared<Transaction>();
    transaction->request = request;
    transaction->characters = characters;
    transaction->target = target;
    // An empty frontmost pid compares unequal to the target's, so with no application in front
    // this is false.
    transaction->alreadyFrontmost = frontmostPid == target.pid;
    transaction->accessibilityJustEnabled = accessibilityJustEnabled;
    transaction->expected = PasteApplicationObservation{
        .pid = identity ? identity->pid : target.pid,
        .bundleIdentifier = identity ? std::optional(identity->bundleIdentifier) : target.bundleIdentifier,
        .launchDate = identity ? std::optional(identity->launchDate) : target.launchDate,
        .name = std::nullopt,
        .isRegular = target.isRegular,
        .isTerminated = false,
    };

    PasteTransactionCoordinator::Request transactionRequest = this->transactionRequest(transaction);
    // Set here because transactionRequest() leaves it null; a paste without a key has no
    // submission.
    if (submitKey)
        transactionRequest.automaticSubmission = makeSubmission(*submitKey, transaction);
    m_lastPasteSecureInputProbe.reset();
    updateDeliveryStatus(QStringLiteral("Pasting..."), DeliveryStatusKind::processing, generation);

    // Refused, not queued: the running transaction is left as it is.
    if (!coordinator().isIdle()) {
        log(QStringLiteral("paste transaction rejected because another delivery is pending"));
        updateDeliveryStatus(QStringLiteral("Finish the previous paste before trying again"), DeliveryStatusKind::failed,
                             generation);
        if (request.deliveryCompleted)
            request.deliveryCompleted();
        return;
    }
    // Changed only after the idle check. postPaste() reads this member when it sends the
    // keystroke, so an earlier change could send a running paste to the new target.
    m_keystrokeTargetPid = target.pid;
    coordinator().submit(std::move(transactionRequest));
}

// Describes the paste to the coordinator as a set of functions. They share the transaction through
// its pointer: prepare() and writeAttempted fill in what payloadIsReady, verify() and settle()
// read later, so each sees the values as they are when it is called.
PasteTransactionCoordinator::Request
TranscriptDelivery::transactionRequest(const std::shared_ptr<Transaction> &transaction)
{
    const Request &request = transaction->request;
    const std::optional<quint64> generation = request.pipelineGeneration;
    // Trust and supersession are passed as functions, so the activation can ask again while it
    // waits instead of relying on the answers from the start.
    PasteActivation activation = makePasteTargetActivation(
        *desktop().workspace,
        {
            .expected = transaction->expected,
            .accessibilityTrusted = [this] { return m_operations.accessibilityTrustCheck(); },
            .cancelled = [this, generation] { return isSuperseded(generation); },
            .requiresProcessIdentity = request.targetAppPid && generation,
            .log = [this](const QString &line) { log(line); },
        });
    Clipboard &clipboard = *desktop().clipboard;

    // Without a restore the settlement delay is zero, as there is no earlier clipboard to hold
    // back. With one it is 3.0, and payloadTaken can end the wait sooner.
    return {
        .text = request.text,
        .generation = generation,
        .delay = DeliveryTime::zero(),
        .settlementDelay = request.restoreClipboard ? kSettlementDelay : DeliveryTime::zero(),
        .activation = activation,
        .targetIsReady =
            [readiness = activation.readiness, transaction] {
                // A changed selection counts as a target that is not ready, even with the right
                // application in front, because the paste would replace text the request was not
                // made for.
                return readiness() == PasteActivationReadiness::ready() && !transaction->selectionChanged;
            },
        .payloadIsReady =
            [transaction, &clipboard] {
                // False before a write was attempted. Afterwards the clipboard must still hold our
                // text under our change count, so that contents another application put there in
                // between are not pasted.
                return transaction->ownershipChangeCount
                       && clipboardStillOwned(clipboard, transaction->request.text, *transaction->ownershipChangeCount);
            },
        // Until the target has fetched the transcript, giving the user's clipboard back would
        // hand it the earlier contents instead.
        .payloadTaken =
            [transaction, &clipboard] {
                // True when the target has fetched the text, and also when there is nothing left
                // to wait for: no write was recorded, or someone else owns the clipboard now.
                return clipboard.contentRequests(transaction->target.pid) > 0 || !transaction->ownershipChangeCount
                       || !clipboardStillOwned(clipboard, transaction->request.text, *transaction->ownershipChangeCount);
            },
        .prepare = [this, transaction] { return prepare(transaction); },
        .writeAttempted =
            [transaction](const PasteboardWriteResult &result) {
                // Recorded for failed writes as well, since settle() needs the count to decide
                // whether the snapshot may go back.
                transaction->ownershipChangeCount = result.ownershipChangeCount;
                transaction->writeResult = result;
            },
        .verify = [this, transaction] { return verify(transaction); },
        .verificationDelay = kVerificationDelay,
        .verificationAttempts = kVerificationAttempts,
        .automaticSubmission = nullptr,
        .completion =
            [this, transaction](const PasteDeliveryTransaction &finished, const PasteDeliveryOutcome &outcome) {
                // The returned task is not awaited. complete() holds its own reference to the
                // transaction, and copies of the other two arguments, so it can go on after this
                // callback returns.
                complete(transaction, finished, outcome);
            },
        .settlement = [this, transaction](const PasteDeliveryTransaction &,
                                          const PasteDeliveryOutcome &outcome) { settle(*transaction, outcome); },
    };
}

// Builds the submit key that follows a confirmed paste. Its callbacks look at supersession,
// target, field, secure input and modifiers when they are called, because each of these can change
// between the paste and the key.
std::shared_ptr<VerifiedPasteSubmission>
TranscriptDelivery::makeSubmission(RecordingSubmitKey key, const std::shared_ptr<Transaction> &transaction)
{
    const std::optional<quint64> generation = transaction->request.pipelineGeneration;
    const qint32 pid = transaction->target.pid;
    // Copies `expected` and not the transaction, and asks for trust on each call. The same
    // function serves the submission's own check and the check handed to the keystroke.
    const auto targetReady = [this, expected = transaction->expected] {
        return observePasteTargetReadiness(*desktop().workspace, expected, m_operations.accessibilityTrustCheck(),
                                           false, true)
               == PasteActivationReadiness::ready();
    };
    return std::make_shared<VerifiedPasteSubmission>(
        key, VerifiedPasteSubmission::Callbacks{
                 .cancelled = [this, generation] { return isSuperseded(generation); },
                 .targetReady = targetReady,
                 .fieldReady =
                     [transaction] { return fieldReadinessNow(transaction->confirmingRead, transaction->probe); },
                 .secureInput = [this, pid] { return secureInputNow(pid); },
                 .modifiers = [this] { return desktop().modifiers->current(); },
                 .post = [this, pid, targetReady](RecordingSubmitKey submitKey) {
                     return postSubmitKey(submitKey, pid, targetReady);
                 },
             });
}

// Gathers what must be known before the clipboard is written: the bus, the selection, the user's
// clipboard and the field. A target that stays off the bus does not stop the paste; it only
// changes the message for an unconfirmed one.
QCoro::Task<void> TranscriptDelivery::prepare(std::shared_ptr<Transaction> transaction)
{
    if (transaction->accessibilityJustEnabled) {
        QCoro::Task<bool> arriving =
            AccessibilityArrival::wait(*desktop().accessibility, transaction->target.pid, m_scheduler);
        const bool arrived = co_await std::move(arriving);
        transaction->targetOffTheBus = !arrived;
    }
    // Asked of the target in front, and before the clipboard holds our text, which the target
    // might be fetching while it answers.
    if (const auto &token = transaction->request.selectionToken) {
        QCoro::Task<bool> matching
            = token->matchesCurrentSelection(*desktop().accessibility, transaction->target.pid, m_scheduler.clock());
        transaction->selectionChanged = !co_await std::move(matching);
    }
    // Without a restore the earlier contents are not read, which spares the wait for their owner.
    if (transaction->request.restoreClipboard) {
        // An owner may take seconds to make its types; the delivery may end meanwhile.
        const std::weak_ptr<int> lifetime = m_lifetime;
        QCoro::Task<ClipboardSnapshot> taking = ClipboardSnapshot::take(*desktop().clipboard);
        transaction->snapshot = co_await std::move(taking);
        // Ends before the desktop and the scheduler are used again through a delivery that no
        // longer exists.
        if (lifetime.expired())
            co_return;
    }
    // Captured last, after the waits above, so that the baseline is close to the field's state
    // just before the paste.
    QCoro::Task<std::shared_ptr<const FocusedTextProbe>> capturing =
        FocusedTextProbe::capture(*desktop().accessibility, transaction->target.pid, m_scheduler.clock());
    transaction->probe = co_await std::move(capturing);
}

QCoro::Task<PasteDeliveryEvidence> TranscriptDelivery::verify(std::shared_ptr<Transaction> transaction)
{
    // With no field to compare against, the paste stays unverified. No read is counted, so the
    // report shows 0 read-backs.
    if (!transaction->probe)
        co_return PasteDeliveryEvidence::unverified(PasteDeliveryUnverifiedReason::readBackNotAttempted());
    ++transaction->readBackCount;
    // The field found before the paste is read, and nothing else is asked of the target: looking
    // for its focused element again could take a busy target longer than a check may last.
    const Clock &clock = m_scheduler.clock();
    const auto started = clock.now();
    QCoro::Task<FocusedTextRead> reading = transaction->probe->readField();
    const FocusedTextRead read = co_await std::move(reading);
    transaction->latestRead = read;
    transaction->latestReadTime = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started);
    // An unreadable field is logged and still classified below, so that the failure becomes part
    // of the evidence.
    if (const auto *failure = std::get_if<FocusedTextReadFailure>(&read))
        log(QStringLiteral("paste read_back unreadable check=%1 of=%2 reason=%3 read_ms=%4 budget_ms=%5")
                .arg(transaction->readBackCount)
                .arg(kVerificationAttempts)
                .arg(toString(*failure))
                .arg(transaction->latestReadTime.count())
                .arg(FocusedTextProbe::kReadBackBudget.count()));
    // The baseline is compared as well as the new read, so that text which stood in the field
    // before the paste can be told from text that arrived with it.
    const PasteDeliveryEvidence evidence =
        PasteDeliveryVerifier::classify(transaction->request.text, transaction->probe->baseline(), read);
    if (isConfirmed(evidence))
        transaction->confirmingRead = read;
    transaction->latestEvidence = evidence;
    // Returned to the coordinator and also kept: complete() reports the latest evidence, which
    // comes from the last check that had a field to read.
    co_return evidence;
}

// Decides whether the user's earlier clipboard comes back. The rule is not to overwrite contents
// that someone else put there after our write.
void TranscriptDelivery::settle(Transaction &transaction, const PasteDeliveryOutcome &outcome)
{
    Clipboard &clipboard = *desktop().clipboard;
    const std::optional<quint64> &count = transaction.ownershipChangeCount;
    const bool changeCountMatches = count && *count == clipboard.changeCount();
    const bool stillOwned = count && clipboardStillOwned(clipboard, transaction.request.text, *count);
    // Noted before the early return below, so that a paste without a snapshot also learns that the
    // clipboard changed.
    if (outcome.kind() == PasteDeliveryOutcome::Kind::targetUnavailable && count && !stillOwned)
        transaction.ownershipLost = true;
    if (!transaction.snapshot)
        return;
    switch (outcome.kind()) {
    case PasteDeliveryOutcome::Kind::secureInputActive:
        // The user is told to paste by hand, so the transcript stays.
        return;
    case PasteDeliveryOutcome::Kind::clipboardWriteFailed:
        // After a failed write our text may not be on the clipboard, so asking for the text would
        // be no use. An unchanged count is enough to show that nobody wrote since.
        if (changeCountMatches)
            restoreSnapshot(transaction);
        return;
    default:
        // The other outcomes need our text and our count to be there still; contents that are not
        // ours are left in place.
        if (stillOwned)
            restoreSnapshot(transaction);
        return;
    }
}

// Types of the user's clipboard that did not arrive in time when the snapshot was taken are gone
// once it is restored: the paste's status names them, whether it was shown already or comes next.
void TranscriptDelivery::restoreSnapshot(Transaction &transaction)
{
    const ClipboardSnapshot &snapshot = *transaction.snapshot;
    snapshot.restore(*desktop().clipboard);
    // A complete snapshot needs no notice, so the status stays as it is.
    if (snapshot.missed.isEmpty())
        return;
    transaction.restoredWithoutMissed = true;
    log(QStringLiteral("paste clipboard restored without types=%1").arg(snapshot.missed.join(QLatin1Char(','))));
    // An empty status means that complete() has not shown its message yet. It then adds the notice
    // itself, from `restoredWithoutMissed`, so the user reads it once whichever of the two comes
    // first.
    if (!transaction.completionStatus.isEmpty())
        updateDeliveryStatus(transaction.completionStatus + missedClipboardTypes(snapshot), transaction.completionKind,
                             transaction.request.pipelineGeneration, u"clipboard restore");
}

QString TranscriptDelivery::missedClipboardTypes(const ClipboardSnapshot &snapshot)
{
    // With `text/html` and `image/png` missed, the notice names "text/html, image/png".
    return QStringLiteral(" \u2014 your clipboard came back without %1, which did not arrive in time")
        .arg(snapshot.missed.join(QStringLiteral(", ")));
}

// A paste that found no target while accessibility is off leaves the transcript on the clipboard
// for the user to paste, which first reads what the clipboard holds.
QCoro::Task<void> TranscriptDelivery::complete(std::shared_ptr<Transaction> completed, PasteDeliveryTransaction finished,
                                               PasteDeliveryOutcome outcome)
{
    Transaction &transaction = *completed;
    const Request &request = transaction.request;
    const auto finish = [&request] {
        if (request.deliveryCompleted)
            request.deliveryCompleted();
    };
    const bool targetUnavailable = outcome.kind() == PasteDeliveryOutcome::Kind::targetUnavailable;
    // A newer recording took over while the target was being prepared. The paste ends with its
    // callback but without a recent entry or a status, so nothing of it covers the new recording.
    if (targetUnavailable && finished.generation && isSuperseded(finished.generation)) {
        log(QStringLiteral("paste abandoned during activation or preparation reason=cancelled"));
        finish();
        co_return;
    }

    Clipboard &clipboard = *desktop().clipboard;
    bool trusted = m_operations.accessibilityTrustCheck();
    // Whether the transcript is still on the clipboard for the user. It is left false when the
    // clipboard is to be restored, because the text will not stay there.
    bool stillOwned = targetUnavailable && !request.restoreClipboard && transaction.ownershipChangeCount
                      && clipboardStillOwned(clipboard, request.text, *transaction.ownershipChangeCount);
    bool attemptedCopy = false;
    bool copiedAgain = false;
    // Copies once more only if accessibility is off and the text is neither there already nor
    // displaced by newer contents. A rewrite is left out, as it does not leave its text on the
    // clipboard.
    if (targetUnavailable && !trusted && !stillOwned && !transaction.ownershipLost
        && request.deliveryKind != PasteDeliveryKind::commandRewrite) {
        const std::weak_ptr<int> lifetime = m_lifetime;
        QCoro::Task<bool> copying = ::copyToClipboard(request.text, clipboard);
        copiedAgain = co_await std::move(copying);
        if (lifetime.expired())
            co_return;
        // Tells a copy that was tried and failed from one that was not tried; completionMessage()
        // words the two differently.
        attemptedCopy = true;
        trusted = false;
        stillOwned = false;
    }

    log(QStringLiteral("paste outcome=%1 target=%2 alreadyFrontmost=%3 transaction=%4")
            .arg(outcome.logText(), transaction.target.bundleIdentifier.value_or(QStringLiteral("?")),
                 transcriptDeliveryBoolText(transaction.alreadyFrontmost), uuidText(finished.id)));
    // Empty when the paste ended before a write was attempted; both clipboard fields of the report
    // are then false.
    const std::optional<PasteboardWriteResult> &written = transaction.writeResult;
    log(PasteDeliveryReport{
        .targetBundleIdentifier = transaction.target.bundleIdentifier,
        .characterCount = transaction.characters,
        .clipboardWriteVerified = written && written->verified,
        .clipboardChangeCountAdvanced = written && written->changeCountAdvanced,
        .attempt = outcome.pasteAttempt(),
        .secureInput = m_lastPasteSecureInputProbe,
        .evidence = transaction.latestEvidence,
        .readBackAttempts = transaction.readBackCount,
    }
            .logLine());
    // Written only for pastes that were sent but not confirmed: it adds the baseline and the last
    // read, which help to see why the check did not find the text.
    if (outcome.kind() == PasteDeliveryOutcome::Kind::deliveredUnverified
        || outcome.kind() == PasteDeliveryOutcome::Kind::deliveryNotObserved)
        log(UnconfirmedPasteReport{
            .check = transaction.readBackCount,
            .checks = kVerificationAttempts,
            .evidence = transaction.latestEvidence,
            .baseline = transaction.probe ? std::optional(transaction.probe->baseline()) : std::nullopt,
            .lastRead = transaction.latestRead,
            .lastReadTime = transaction.latestReadTime,
        }
                .logLine(request.text));
    if (request.pipelineTrace)
        log(request.pipelineTrace->message(traceStage(outcome.kind()),
                                           QStringLiteral("chars=%1").arg(transaction.characters)));

    const bool verified = outcome.kind() == PasteDeliveryOutcome::Kind::pasted;
    m_host.addRecentPaste(RecentPaste::make(
        {
            .text = request.text,
            .bundleIdentifier = transaction.target.bundleIdentifier,
            .appName = transaction.target.name.value_or(QStringLiteral("Application")),
            .location = QStringLiteral("Focused field"),
            .status = verified ? QStringLiteral("Pasted") : QStringLiteral("Unconfirmed"),
            .verified = verified,
            .captureID = request.captureID,
            .deliveryStatus = recordedStatus(outcome.kind()),
            .submission = finished.submission,
        },
        m_scheduler.clock()));
    // Runs after the entry is recorded and before the last status is shown. If the callback starts
    // a new recording, the status below is suppressed as superseded.
    finish();

    // Worded here, after the possible second copy, so that the message reflects what the clipboard
    // holds by now.
    QString message = completionMessage(transaction, outcome, trusted, stillOwned, attemptedCopy, copiedAgain);
    if (transaction.restoredWithoutMissed)
        message += missedClipboardTypes(*transaction.snapshot);
    // Failed unless shown otherwise: a confirmed paste is ready, an unverified one unconfirmed,
    // and a paste that was not observed stays failed.
    DeliveryStatusKind kind = DeliveryStatusKind::failed;
    if (verified)
        kind = DeliveryStatusKind::ready;
    else if (outcome.kind() == PasteDeliveryOutcome::Kind::deliveredUnverified)
        kind = DeliveryStatusKind::unconfirmed;
    updateDeliveryStatus(message, kind, finished.generation);
    // Stored after the message was shown. A restore that comes later adds its notice to this text
    // and shows it again under the same kind.
    transaction.completionStatus = message;
    transaction.completionKind = kind;
    const bool secureInput = outcome.kind() == PasteDeliveryOutcome::Kind::secureInputActive;
    // Blocked secure input is kept as the delivery's blocked reason; any other outcome clears the
    // one an earlier delivery left.
    m_host.setBlockedReason(secureInput ? std::optional(message) : std::nullopt, BlockedReasonSource::delivery,
                            finished.generation);
}

// `restoring` changes the wording because the transcript stays on the clipboard only when the
// earlier contents are not coming back; blocked secure input is the exception, where settle()
// keeps it in both cases.
QString TranscriptDelivery::completionMessage(const Transaction &transaction, const PasteDeliveryOutcome &outcome,
                                              bool trusted, bool stillOwned, bool attemptedCopy,
                                              bool copiedAgain) const
{
    const bool restoring = transaction.request.restoreClipboard;
    switch (outcome.kind()) {
    case PasteDeliveryOutcome::Kind::pasted:
        return QStringLiteral("Pasted (%1 chars)").arg(transaction.characters);
    case PasteDeliveryOutcome::Kind::deliveredUnverified:
        if (transaction.targetOffTheBus)
            return restoring ? kRestartToConfirm : kRestartToConfirm + QStringLiteral(" (text kept on the clipboard)");
        return restoring ? QStringLiteral("Paste sent, delivery unconfirmed")
                         : QStringLiteral("Paste sent, delivery unconfirmed \u2014 text kept on the clipboard");
    case PasteDeliveryOutcome::Kind::deliveryNotObserved:
        return restoring ? QStringLiteral("Paste did not reach the target app")
                         : QStringLiteral("Paste did not reach the target app \u2014 text kept on the clipboard");
    case PasteDeliveryOutcome::Kind::secureInputActive: {
        // The app's silence and a field known to block typing end in the same outcome; the state
        // stored by postPaste() tells which one it was.
        const bool unanswered =
            m_lastPasteSecureInputProbe && m_lastPasteSecureInputProbe->kind() == SecureInputState::Kind::unanswered;
        const QString reason = unanswered ? kPasswordFieldUnanswered : QStringLiteral("This field blocks typing (secure input)");
        return reason
               + (restoring ? QStringLiteral(" \u2014 transcript kept on the clipboard instead of restoring it, press Ctrl+V")
                            : QStringLiteral(" \u2014 transcript copied, press Ctrl+V"));
    }
    case PasteDeliveryOutcome::Kind::targetUnavailable:
        // The order of these tests matters. Copies that are there for the user come first, with
        // lost trust ahead of lost focus, then the reasons why nothing was copied. A rewrite with
        // accessibility off gets its own text, and lost focus is what remains.
        if (copiedAgain || (stillOwned && !trusted))
            return QStringLiteral("Copied \u2014 your desktop's accessibility support was turned off");
        if (stillOwned)
            return QStringLiteral("Copied \u2014 target app lost focus");
        if (transaction.ownershipLost)
            return QStringLiteral("Paste cancelled because the clipboard changed");
        if (attemptedCopy)
            return kClipboardNotUpdated;
        if (transaction.request.deliveryKind == PasteDeliveryKind::commandRewrite && !trusted)
            return kCancelledAccessibilityOff;
        return QStringLiteral("Paste cancelled because the target app lost focus");
    case PasteDeliveryOutcome::Kind::clipboardOwnershipLost:
        return QStringLiteral("Paste cancelled because the clipboard changed");
    case PasteDeliveryOutcome::Kind::clipboardWriteFailed:
        return QStringLiteral("Paste failed because the clipboard could not be updated");
    case PasteDeliveryOutcome::Kind::eventPostFailed:
        return restoring ? QStringLiteral("Paste failed because the paste event could not be posted")
                         : QStringLiteral("Copied, but paste event could not be posted");
    }
    Q_UNREACHABLE();
}
