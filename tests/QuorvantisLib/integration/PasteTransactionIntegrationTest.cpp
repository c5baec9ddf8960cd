// SPDX-License-Identifier: GPL-3.0-or-later
// One whole paste transaction against the real desktop: the target is brought back to the front,
// the clipboard is borrowed, Ctrl+V is typed, the field is read back through the accessibility bus,
// the clipboard is given back and the submit key follows.
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisLib/delivery/ClipboardSnapshot.h>
#include <QuorvantisLib/delivery/ClipboardWrite.h>
#include <QuorvantisLib/delivery/PasteTransactionCoordinator.h>
#include <QuorvantisLib/delivery/SubmitKeystroke.h>
#include <QuorvantisLib/keystroke/PasteKeystroke.h>
#include <QuorvantisLib/target/PasteTargetActivation.h>
#include <QuorvantisLib/verification/FocusedTextProbe.h>
#include <QuorvantisLib/verification/PasteDeliveryVerifier.h>
#include <QuorvantisPlatform/AccessibilityTrust.h>
#include <QuorvantisPlatform/linux/AtspiAccessibility.h>
#include <QuorvantisPlatform/linux/DBusScreenLock.h>
#include <QuorvantisPlatform/linux/X11ApplicationWorkspace.h>
#include <QuorvantisPlatform/linux/X11Clipboard.h>
#include <QuorvantisPlatform/linux/X11KeystrokePoster.h>
#include <QuorvantisPlatform/linux/X11ModifierState.h>

#include <tests/QuorvantisLib/DeliveryPrinters.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ProbeWindowProcess.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Drives one PasteTransactionCoordinator through callbacks that share state in the fixture. The
// prepare step fills the clipboard snapshot and the field probe, the write callback records the
// ownership count, and verification stores the read that confirmed the paste. Later steps depend
// on those values: the submit key is checked against the confirming read, and settlement restores
// the snapshot only while the recorded ownership still holds. The work is asynchronous, so the
// test turns the event loop until the coordinator is idle and only then looks at the results.
const QString kTranscript = QStringLiteral("hello from the microphone");
const QString kUsersClipboard = QStringLiteral("what the user had copied");

class PasteTransactionIntegration : public testing::Test {
protected:
    // The factories hand back null pointers when their service is not there, and the rest of the
    // fixture dereferences them unchecked, so this assertion has to come first. The last wait
    // repeats the focus query until an element is found, because a paste verified before then
    // would have no field to read.
    void SetUp() override
    {
        ASSERT_TRUE(workspace && clipboard && modifiers && poster && accessibility)
            << "needs the display, session bus and accessibility bus of scripts/ci-services";
        ASSERT_TRUE(target.isReady());
        ASSERT_TRUE(target.command(QStringLiteral("text 0")));
        // The helper registers on the accessibility bus a moment after its window shows.
        ASSERT_TRUE(
            runUntil([this] { return waitFor(accessibility->focusedElement(target.pid(), deadline())).has_value(); }));
    }

    // Counted from the moment of the call, so each query, including each retry inside a wait, gets
    // its own full second instead of sharing one that runs out.
    Deadline deadline() const { return Deadline(systemClock(), systemClock().now() + 1s); }

    // One verification attempt: reads the field again and lets the classifier weigh that read
    // against the transcript and the baseline the probe took in prepare(). It dereferences the
    // probe, so prepare() must have finished first.
    QCoro::Task<PasteDeliveryEvidence> verify()
    {
        QCoro::Task<FocusedTextRead> reading = probe->readBack();
        const FocusedTextRead readBack = co_await std::move(reading);
        const PasteDeliveryEvidence evidence
            = PasteDeliveryVerifier::classify(kTranscript, probe->baseline(), readBack);
        // Only these two kinds of evidence count as a confirmed read. With other evidence
        // confirmingRead keeps its earlier value, which is empty until a first confirmation.
        if (evidence.kind() == PasteDeliveryEvidence::Kind::confirmedByFocusedValue
            || evidence.kind() == PasteDeliveryEvidence::Kind::confirmedBySelectedText)
            confirmingRead = readBack;
        co_return evidence;
    }

    // Both halves must see the desktop before the transcript reaches it: a snapshot taken after
    // the write would hold the transcript instead of the user's text, and a probe captured after
    // the paste would have a baseline that already contains it.
    QCoro::Task<void> prepare(qint32 pid)
    {
        QCoro::Task<ClipboardSnapshot> taking = ClipboardSnapshot::take(*clipboard);
        snapshot = co_await std::move(taking);
        QCoro::Task<std::shared_ptr<const FocusedTextProbe>> capturing = FocusedTextProbe::capture(*accessibility, pid);
        probe = co_await std::move(capturing);
    }

    // Reads the field afresh and compares it with the read that confirmed the paste, so a field
    // that changed between confirmation and the submit key can be told apart. Before a
    // confirmation it passes an empty optional.
    QCoro::Task<FieldReadiness> fieldReadinessNow()
    {
        QCoro::Task<FocusedTextRead> reading = probe->readBack();
        const FocusedTextRead current = co_await std::move(reading);
        co_return fieldReadiness(confirmingRead, current);
    }

    // Turns the accessibility query's QFuture into the task that SecureInputProbe expects. The
    // future is taken by value and moved into a local of the coroutine, so it lives until the
    // answer arrives.
    static QCoro::Task<PasswordFieldAnswer> answerOf(QFuture<PasswordFieldAnswer> question)
    {
        const SharedTask<PasswordFieldAnswer> asked(std::move(question));
    co_return co_await asked;
    }

    // Keeps only the attempt from the keystroke result, which is what the coordinator's paste
    // callback returns.
    static QCoro::Task<PasteKeystrokeAttempt> attemptOf(QCoro::Task<PasteKeystrokeResult> posting)
    {
        const PasteKeystrokeResult result = co_await std::move(posting);
        co_return result.attempt;
    }

    std::unique_ptr<X11ApplicationWorkspace> workspace = X11ApplicationWorkspace::create();
    std::unique_ptr<X11Clipboard> clipboard = X11Clipboard::create();
    std::unique_ptr<X11ModifierState> modifiers = X11ModifierState::create();
    // Built from *modifiers, so it must stay declared after it: members are initialised in
    // declaration order and destroyed in reverse. Without a modifier state it stays null, and
    // SetUp() reports that instead of a null dereference here.
    std::unique_ptr<X11KeystrokePoster> poster = modifiers ? X11KeystrokePoster::create(*modifiers) : nullptr;
    std::unique_ptr<AtspiAccessibility> accessibility = AtspiAccessibility::create();
    DBusScreenLock screenLock;
    // The callbacks capture the fixture and use accessibility and workspace when they are called,
    // not now, so a null service does no harm before SetUp() has checked it. A pid with no running
    // application yields no bundle identifier.
    SecureInputProbe secureInput { screenLock,
        [this](qint32 pid) { return answerOf(accessibility->focusedElementIsPasswordText(pid, deadline())); },
        [this](qint32 pid) {
            const std::optional<RunningApplication> application = workspace->runningApplication(pid);
            return application ? application->bundleIdentifier : std::nullopt;
        } };

    ProbeWindowProcess target { QStringLiteral(QUORVANTIS_PROBE_WINDOW) };

    std::optional<ClipboardSnapshot> snapshot;
    std::shared_ptr<const FocusedTextProbe> probe;
    // Empty until the coordinator reports a write attempt. The payload check and the settlement
    // both read empty as "the clipboard is not ours", so nothing is pasted or restored on the
    // strength of a write that never took place.
    std::optional<quint64> ownershipChangeCount;
    // Set by verify() and read by fieldReadinessNow(), which links the submit key to the exact
    // read that confirmed the paste.
    std::optional<FocusedTextRead> confirmingRead;
};

TEST_F(PasteTransactionIntegration, PastesIntoTheTargetBehindAnotherWindowAndGivesTheClipboardBack)
{
    const std::optional<RunningApplication> targetApplication = workspace->runningApplication(target.pid());
    ASSERT_TRUE(targetApplication);
    // The target's identity is recorded before the second window opens, as it would be at the
    // start of a recording. Activation and both readiness checks compare against this copy.
    const PasteApplicationObservation expected
        = *targetApplication;
    // Another application comes to the front after the recording began.
    ProbeWindowProcess other { QStringLiteral(QUORVANTIS_PROBE_WINDOW) };
    ASSERT_TRUE(other.isReady());
    // Waits until the other window really is in front. Without this the target might still have
    // the focus, and the paste would succeed without activation having done anything.
    ASSERT_TRUE(runUntil([&] {
        const std::optional<RunningApplication> front = workspace->frontmostApplication();
        return front && front->pid == other.pid();
    }));
    ASSERT_TRUE(clipboard->setText(kUsersClipboard));

    const qint32 pid = target.pid();
    QStringList log;
    const PasteActivation activation = makePasteTargetActivation(*workspace,
        { .expected = expected,
            .accessibilityTrusted = &isAccessibilityTrusted,
            .cancelled = [] { return false; },
            .requiresProcessIdentity = true,
            .log = [&log](const QString &line) { log.append(line); } });
    // Looks at the workspace again on each call instead of remembering an earlier answer. It owns
    // its copy of expected, so the submission callbacks can hold copies of it.
    const auto targetReady = [this, expected] {
        return observePasteTargetReadiness(*workspace, expected, isAccessibilityTrusted(), false, true)
            == PasteActivationReadiness::ready();
    };
    PasteKeystroke pasteKeystroke(secureInput, *poster);
    SubmitKeystroke submitKeystroke(secureInput, *modifiers, *poster);
    // Its callbacks refer to submitKeystroke and the fixture, so both must outlive the
    // transaction. The coordinator gets it through automaticSubmission, with Enter as the key to
    // post once the paste is verified.
    const auto submission = std::make_shared<VerifiedPasteSubmission>(RecordingSubmitKey::enter,
        VerifiedPasteSubmission::Callbacks {
            .cancelled = [] { return false; },
            .targetReady = targetReady,
            .fieldReady = [this] { return fieldReadinessNow(); },
            .secureInput = [this, pid] { return secureInput.current(pid); },
            .modifiers = [this] { return modifiers->current(); },
            .post = [&submitKeystroke, pid, targetReady](
                        RecordingSubmitKey key) { return submitKeystroke.post(key, pid, targetReady); },
        });

    // Declared before the scheduler and the coordinator so that it is destroyed after them. The
    // callbacks below also capture locals by reference, which is why the test must not go on
    // before the coordinator is idle.
    QObject context;
    SystemScheduler scheduler(&context);
    PasteTransactionCoordinator coordinator(
        scheduler, [this](const QString &text) { return writeClipboardAttempt(text, *clipboard); },
        [&pasteKeystroke, pid] { return attemptOf(pasteKeystroke.post(pid)); });

    std::optional<PasteDeliveryTransaction> completed;
    std::optional<PasteDeliveryOutcome> outcome;
    bool settled = false;
    // The payload counts as ready only when a write was recorded and the clipboard still holds the
    // transcript under that ownership count. It counts as taken once the target's own pid has
    // asked for the content, so a request from another program does not pass for the paste.
    ASSERT_TRUE(coordinator.submit({
        .text = kTranscript,
        .generation = 1,
        .settlementDelay = DeliveryTime(0.6),
        .activation = activation,
        .targetIsReady = [&] { return activation.readiness() == PasteActivationReadiness::ready(); },
        .payloadIsReady
        = [&] { return ownershipChangeCount && clipboardStillOwned(*clipboard, kTranscript, *ownershipChangeCount); },
        .payloadTaken = [&] { return clipboard->contentRequests(pid) > 0; },
        .prepare = [this, pid] { return prepare(pid); },
        .writeAttempted
        = [&](const PasteboardWriteResult &result) { ownershipChangeCount = result.ownershipChangeCount; },
        .verify = [this] { return verify(); },
        .verificationDelay = DeliveryTime(0.15),
        .verificationAttempts = 4,
        .automaticSubmission = submission,
        .completion =
            [&](const PasteDeliveryTransaction &transaction, const PasteDeliveryOutcome &result) {
                completed = transaction;
                outcome = result;
            },
        .settlement =
            [&](const PasteDeliveryTransaction &, const PasteDeliveryOutcome &) {
                // Restores only while the transcript is still on the clipboard under the recorded
                // count. If something else was copied in the meantime, putting the snapshot back
                // would overwrite the newer content.
                if (snapshot && ownershipChangeCount
                    && clipboardStillOwned(*clipboard, kTranscript, *ownershipChangeCount))
                    snapshot->restore(*clipboard);
                settled = true;
            },
    }));
    // Idle is awaited, not just completion, because the clipboard is given back in the settlement
    // callback and the checks below depend on it.
    ASSERT_TRUE(runUntil([&] { return coordinator.isIdle(); }, 10s));

    ASSERT_TRUE(outcome);
    ASSERT_EQ(*outcome, PasteDeliveryOutcome::pasted()) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(settled);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().startsWith(u"paste activation request=accepted readiness=ready elapsed_ms="))
        << log.first().toStdString();
    // Dereferencing completed is sound here because the completion callback sets it together with
    // outcome, which was asserted above.
    EXPECT_EQ(completed->submission,
        (RecordingSubmission { RecordingSubmitKey::enter, RecordingSubmissionOutcome::keyPosted }));
    EXPECT_EQ(workspace->frontmostApplication().value_or(RunningApplication {}).pid, pid);
    // Equality with the bare transcript, not a search for it, so a second paste or stray
    // characters would fail the test.
    EXPECT_EQ(waitForTask(probe->readBack()), FocusedTextRead(FocusedTextSnapshot { kTranscript, std::nullopt }));
    EXPECT_EQ(clipboard->text(), kUsersClipboard);
}

}
