// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/QuorvantisLib/DeliveryPrinters.h>

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisLib/delivery/PasteTransactionCoordinator.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/ReadyTask.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace std::chrono_literals;
using Readiness = PasteActivationReadiness;
using State = PasteTransactionCoordinator::State;

const PasteDeliveryEvidence kUnchanged = PasteDeliveryEvidence::notObservedFocusedValueUnchanged();
const PasteDeliveryEvidence kConfirmed = PasteDeliveryEvidence::confirmedByFocusedValue();

// A delivery whose every step lands in one event list, stamped with the virtual milliseconds since
// the test began: "50 readiness", "200 completion pasted".
struct Delivery {
    Delivery()
    {
        coordinator->setPendingTransactionWillChange([this] { record("willChange"); });
    }

    void record(const QString &event)
    {
        const auto elapsed = std::chrono::duration<double, std::milli>(scheduler.clock().now() - m_start);
        events.append(QString::number(std::llround(elapsed.count())) + QLatin1Char(' ') + event);
    }

    // The events whose name starts with one of `names`, in order.
    QStringList only(const QStringList &names) const
    {
        QStringList selected;
        for (const QString &event : events) {
            const QString name = event.section(QLatin1Char(' '), 1);
            if (std::any_of(names.cbegin(), names.cend(), [&](const QString &n) { return name.startsWith(n); }))
                selected.append(event);
        }
        return selected;
    }

    // The target becomes ready `after` from now.
    void frontAfter(std::chrono::nanoseconds after)
    {
        m_timers.push_back(scheduler.schedule(after, [this] { readiness = Readiness::ready(); }));
    }

    PasteTransactionCoordinator::Request request()
    {
        return {
            .text = QStringLiteral("hello"),
            .generation = 7,
            .settlementDelay = DeliveryTime(0.6),
            .activation = {
                .request =
                    [this] {
                        record(QStringLiteral("request"));
                        return activationAccepted;
                    },
                .readiness =
                    [this] {
                        record(QStringLiteral("readiness"));
                        if (duringReadiness)
                            duringReadiness();
                        return readiness;
                    },
                .report = [this](const PasteActivationReport &report) { record(report.logLine()); },
            },
            .targetIsReady =
                [this] {
                    ++targetReadyChecks;
                    return targetReadyChecks != targetFailsAtCheck;
                },
            .payloadIsReady = [this] { return payloadReady; },
            .payloadTaken = payloadTaken,
            .prepare =
                [this] {
                    record(QStringLiteral("prepare"));
                    return readyTask();
                },
            .writeAttempted = [this](const PasteboardWriteResult &) { record(QStringLiteral("writeAttempted")); },
            .verify =
                [this] {
                    record(QStringLiteral("verify"));
                    return readyTask(evidence.size() > 1 ? evidence.takeFirst() : evidence.first());
                },
            .verificationDelay = DeliveryTime(0.15),
            .verificationAttempts = 4,
            .automaticSubmission = nullptr,
            .completion =
                [this](const PasteDeliveryTransaction &transaction, const PasteDeliveryOutcome &outcome) {
                    record(QStringLiteral("completion ") + outcome.logText()
                           + (coordinator->isIdle() ? QStringLiteral(" idle") : QString()));
                    completed = transaction;
                    outcomes.append(outcome);
                },
            .settlement =
                [this](const PasteDeliveryTransaction &, const PasteDeliveryOutcome &outcome) {
                    record(QStringLiteral("settlement ") + outcome.logText());
                },
        };
    }

    FakeScheduler scheduler;
    const std::chrono::nanoseconds m_start = scheduler.clock().now();
    QStringList events;

    Readiness readiness = Readiness::waitingForFocus();
    std::function<void()> duringReadiness;
    bool activationAccepted = true;
    int targetReadyChecks = 0;
    int targetFailsAtCheck = 0;
    bool payloadReady = true;
    std::function<bool()> payloadTaken;
    PasteboardWriteResult writeResult { true, 3, true };
    PasteKeystrokeAttempt keystroke = PasteKeystrokeAttempt::posted();
    QList<PasteDeliveryEvidence> evidence { kConfirmed };

    std::optional<PasteDeliveryTransaction> completed;
    QList<PasteDeliveryOutcome> outcomes;

    std::unique_ptr<PasteTransactionCoordinator> coordinator = std::make_unique<PasteTransactionCoordinator>(
        scheduler,
        [this](const QString &text) {
            record(QStringLiteral("write ") + text);
            return writeResult;
        },
        [this] {
            record(QStringLiteral("post"));
            return readyTask(keystroke);
        },
        // Seconds from an origin at the test's start, as the application counts from one early in the process.
        [this] { return DeliveryTime(scheduler.clock().now() - m_start); });

    std::vector<ScheduledTimer> m_timers;
};

class PasteTransactionCoordinatorTest : public testing::Test, protected Delivery { };

TEST_F(PasteTransactionCoordinatorTest, TargetAlreadyInFrontIsCheckedTwiceBeforeTheWrite)
{
    readiness = Readiness::ready();
    ASSERT_TRUE(coordinator->submit(request()));
    scheduler.advance(1s);
    EXPECT_EQ(events,
        (QStringList { "0 willChange", "0 readiness", "50 readiness",
            "50 paste activation request=alreadyFrontmost readiness=ready elapsed_ms=50", "50 prepare",
            "50 write hello", "50 writeAttempted", "50 post", "200 verify", "200 completion pasted",
            "200 settlement pasted", "200 willChange" }));
    EXPECT_TRUE(coordinator->isIdle());
    EXPECT_EQ(targetReadyChecks, 3);
}

TEST_F(PasteTransactionCoordinatorTest, AcceptedActivationPollsUntilTheTargetIsInFront)
{
    ASSERT_TRUE(coordinator->submit(request()));
    frontAfter(200ms);
    scheduler.advance(1s);
    EXPECT_EQ(only({ "readiness", "request", "paste activation", "write " }),
        (QStringList { "0 readiness", "0 request", "50 readiness", "100 readiness", "150 readiness", "200 readiness",
            "200 paste activation request=accepted readiness=ready elapsed_ms=200", "200 write hello" }));
    EXPECT_EQ(outcomes, QList { PasteDeliveryOutcome::pasted() });
}

TEST_F(PasteTransactionCoordinatorTest, TargetNeverInFrontTimesOutAtTheBudget)
{
    ASSERT_TRUE(coordinator->submit(request()));
    scheduler.advance(5s);
    EXPECT_EQ(only({ "readiness" }).size(), 31) << "one at once and one every 50 ms up to 1.5 s";
    EXPECT_EQ(only({ "paste activation", "settlement", "completion", "willChange" }),
        (QStringList { "0 willChange", "1500 paste activation request=accepted readiness=timedOut elapsed_ms=1500",
            "1500 settlement targetUnavailable", "1500 willChange", "1500 completion targetUnavailable idle" }));
    EXPECT_TRUE(only({ "prepare", "write ", "post" }).isEmpty());
}

TEST_F(PasteTransactionCoordinatorTest, RefusedActivationSettlesBeforeItCompletesAndWritesNothing)
{
    activationAccepted = false;
    ASSERT_TRUE(coordinator->submit(request()));
    EXPECT_EQ(events,
        (QStringList { "0 willChange", "0 readiness", "0 request",
            "0 paste activation request=rejected readiness=activationRejected elapsed_ms=0",
            "0 settlement targetUnavailable", "0 willChange", "0 completion targetUnavailable idle" }));
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST(PasteTransactionCoordinator, ActivationFailuresAreReportedWithTheAttemptSoFar)
{
    struct Case {
        const char *name;
        std::function<void(Delivery &)> arrange;
        const char *report;
    };
    const Case cases[] = {
        { "unavailableAtOnce",
            [](Delivery &d) { d.readiness = Readiness::unavailable(PasteActivationFailure::processChanged); },
            "0 paste activation request=notAttempted readiness=processChanged elapsed_ms=0" },
        { "cancelledWhileWaiting",
            [](Delivery &d) {
                d.m_timers.push_back(d.scheduler.schedule(
                    120ms, [&d] { d.readiness = Readiness::unavailable(PasteActivationFailure::cancelled); }));
            },
            "150 paste activation request=accepted readiness=cancelled elapsed_ms=150" },
        { "firstCheckAfterTheBudget",
            [](Delivery &d) {
                d.duringReadiness = [&d] { d.scheduler.fakeClock().set(d.scheduler.clock().now() + 1600ms); };
            },
            "1600 paste activation request=notAttempted readiness=timedOut elapsed_ms=1600" },
        { "readyOnlyAfterTheBudget",
            [](Delivery &d) {
                // The last check within the budget takes 10 ms and finds the target in front.
                d.m_timers.push_back(d.scheduler.schedule(1490ms, [&d] {
                    d.readiness = Readiness::ready();
                    d.duringReadiness = [&d] { d.scheduler.fakeClock().set(d.scheduler.clock().now() + 10ms); };
                }));
            },
            "1510 paste activation request=accepted readiness=timedOut elapsed_ms=1510" },
    };
    for (const Case &c : cases) {
        Delivery d;
        c.arrange(d);
        ASSERT_TRUE(d.coordinator->submit(d.request())) << c.name;
        d.scheduler.advance(3s);
        EXPECT_EQ(d.only({ "paste activation" }), QStringList { QString::fromLatin1(c.report) }) << c.name;
        EXPECT_EQ(d.outcomes, QList { PasteDeliveryOutcome::targetUnavailable() }) << c.name;
        EXPECT_TRUE(d.only({ "write " }).isEmpty()) << c.name;
        EXPECT_TRUE(d.coordinator->isIdle()) << c.name;
    }
}

TEST_F(PasteTransactionCoordinatorTest, FourUnchangedReadBacksAreNotObservedAndSettleAfterTheDelay)
{
    readiness = Readiness::ready();
    evidence = { kUnchanged };
    ASSERT_TRUE(coordinator->submit(request()));
    scheduler.advance(2s);
    // The keystroke is at 50 ms.
    EXPECT_EQ(only({ "post", "verify", "completion", "settlement", "willChange" }),
        (QStringList { "0 willChange", "50 post", "200 verify", "350 verify", "500 verify", "650 verify",
            "650 completion deliveryNotObserved", "1250 settlement deliveryNotObserved", "1250 willChange" }));
}

// The settlement comes at the first look after the target took the payload, and never before;
// without that, at the end of the delay.
TEST_F(PasteTransactionCoordinatorTest, SettlementWaitsForThePayloadToBeTakenWithinTheDelay)
{
    readiness = Readiness::ready();
    evidence = { kUnchanged };
    bool taken = false;
    payloadTaken = [&taken] { return taken; };
    const ScheduledTimer taking = scheduler.schedule(1s, [&taken] { taken = true; });
    ASSERT_TRUE(coordinator->submit(request()));
    scheduler.advance(2s);
    EXPECT_EQ(only({ "completion", "settlement" }),
        (QStringList { "650 completion deliveryNotObserved", "1050 settlement deliveryNotObserved" }));

    events.clear();
    taken = false;
    ASSERT_TRUE(coordinator->submit(request()));
    scheduler.advance(2s);
    EXPECT_EQ(only({ "completion", "settlement" }),
        (QStringList { "2650 completion deliveryNotObserved", "3250 settlement deliveryNotObserved" }));
}

TEST_F(PasteTransactionCoordinatorTest, ReadBacksStopAtTheFirstThatDecides)
{
    readiness = Readiness::ready();
    evidence = { kUnchanged, PasteDeliveryEvidence::unverified(PasteDeliveryUnverifiedReason::changedWithoutMatch()) };
    ASSERT_TRUE(coordinator->submit(request()));
    scheduler.advance(2s);
    EXPECT_EQ(only({ "verify", "completion", "settlement" }),
        (QStringList { "200 verify", "350 verify", "350 completion deliveredUnverified(changed_without_match)",
            "950 settlement deliveredUnverified(changed_without_match)" }));
}

TEST_F(PasteTransactionCoordinatorTest, ReadBacksThatTimedOutAreRepeatedWhileReadBacksRemain)
{
    const PasteDeliveryEvidence timedOut = PasteDeliveryEvidence::unverified(
        PasteDeliveryUnverifiedReason::readBackUnreadable(FocusedTextReadFailure::readTimedOut));
    const PasteDeliveryEvidence tooLarge = PasteDeliveryEvidence::unverified(
        PasteDeliveryUnverifiedReason::readBackUnreadable(FocusedTextReadFailure::valueTooLarge));
    const struct {
        const char *name;
        QList<PasteDeliveryEvidence> evidence;
        QStringList verification;
    } cases[] = {
        { "confirmedAfterTimeOuts", { timedOut, kUnchanged, timedOut, kConfirmed },
          { "200 verify", "350 verify", "500 verify", "650 verify", "650 completion pasted" } },
        { "lastReadBackTimedOut", { kUnchanged, timedOut },
          { "200 verify", "350 verify", "500 verify", "650 verify",
            "650 completion deliveredUnverified(read_back_unreadable:focused_read_timed_out)" } },
        // A field that answered is not asked again.
        { "answeredUnreadable", { timedOut, tooLarge },
          { "200 verify", "350 verify", "350 completion deliveredUnverified(read_back_unreadable:focused_value_too_large)" } },
    };
    for (const auto &c : cases) {
        Delivery d;
        d.readiness = Readiness::ready();
        d.evidence = c.evidence;
        ASSERT_TRUE(d.coordinator->submit(d.request())) << c.name;
        d.scheduler.advance(2s);
        EXPECT_EQ(d.only({ "verify", "completion" }), c.verification) << c.name;
    }
}

TEST_F(PasteTransactionCoordinatorTest, ConfirmedPasteSettlesAtOnceDespiteASettlementDelay)
{
    readiness = Readiness::ready();
    evidence = { kUnchanged, PasteDeliveryEvidence::confirmedBySelectedText() };
    ASSERT_TRUE(coordinator->submit(request()));
    scheduler.advance(2s);
    EXPECT_EQ(only({ "completion", "settlement", "willChange" }),
        (QStringList { "0 willChange", "350 completion pasted", "350 settlement pasted", "350 willChange" }));
}

TEST_F(PasteTransactionCoordinatorTest, WithoutAVerificationDelayOneReadBackDecides)
{
    readiness = Readiness::ready();
    evidence = { kUnchanged };
    PasteTransactionCoordinator::Request zero = request();
    zero.verificationDelay = DeliveryTime(0);
    zero.settlementDelay = DeliveryTime(0);
    ASSERT_TRUE(coordinator->submit(std::move(zero)));
    scheduler.advance(2s);
    EXPECT_EQ(only({ "post", "verify", "completion", "settlement" }),
        (QStringList {
            "50 post", "50 verify", "50 completion deliveryNotObserved", "50 settlement deliveryNotObserved" }));
}

TEST(PasteTransactionCoordinator, DeliveryStepFailuresSettleFirstAndEndIdle)
{
    struct Case {
        const char *name;
        std::function<void(Delivery &)> arrange;
        PasteDeliveryOutcome outcome;
        QStringList steps;
    };
    const SecureInputHolder holder { 77, QStringLiteral("org.example.Vault") };
    const Case cases[] = {
        { "targetGoneBeforePreparing", [](Delivery &t) { t.targetFailsAtCheck = 1; },
            PasteDeliveryOutcome::targetUnavailable(), {} },
        { "targetGoneWhilePreparing", [](Delivery &t) { t.targetFailsAtCheck = 2; },
            PasteDeliveryOutcome::targetUnavailable(), { "prepare" } },
        { "writeNotVerified", [](Delivery &t) { t.writeResult.verified = false; },
            PasteDeliveryOutcome::clipboardWriteFailed(), { "prepare", "write hello", "writeAttempted" } },
        { "targetGoneAfterTheWrite", [](Delivery &t) { t.targetFailsAtCheck = 3; },
            PasteDeliveryOutcome::targetUnavailable(), { "prepare", "write hello", "writeAttempted" } },
        { "clipboardTakenOver", [](Delivery &t) { t.payloadReady = false; },
            PasteDeliveryOutcome::clipboardOwnershipLost(), { "prepare", "write hello", "writeAttempted" } },
        { "secureInput", [holder](Delivery &t) { t.keystroke = PasteKeystrokeAttempt::refusedSecureInput(holder); },
            PasteDeliveryOutcome::secureInputActive(holder), { "prepare", "write hello", "writeAttempted", "post" } },
        { "eventsNotMade", [](Delivery &t) { t.keystroke = PasteKeystrokeAttempt::constructionFailed(); },
            PasteDeliveryOutcome::eventPostFailed(), { "prepare", "write hello", "writeAttempted", "post" } },
    };
    for (const Case &c : cases) {
        Delivery fresh;
        fresh.readiness = Readiness::ready();
        c.arrange(fresh);
        ASSERT_TRUE(fresh.coordinator->submit(fresh.request())) << c.name;
        fresh.scheduler.advance(2s);
        QStringList expected;
        for (const QString &step : c.steps)
            expected.append(QStringLiteral("50 ") + step);
        expected
            += QStringList { QStringLiteral("50 settlement ") + c.outcome.logText(), QStringLiteral("50 willChange"),
                   QStringLiteral("50 completion ") + c.outcome.logText() + QStringLiteral(" idle") };
        EXPECT_EQ(fresh.only({ "prepare", "write", "post", "verify", "settlement", "completion", "willChange" }).mid(1),
            expected)
            << c.name;
    }
}

TEST_F(PasteTransactionCoordinatorTest, SecondTransactionWhileBusyIsRefusedAndNotifiesNothing)
{
    readiness = Readiness::ready();
    evidence = { kUnchanged };
    ASSERT_TRUE(coordinator->submit(request()));
    EXPECT_EQ(coordinator->state().kind(), State::Kind::scheduled);
    EXPECT_FALSE(coordinator->submit(request())) << "scheduled";
    scheduler.advance(100ms);
    EXPECT_EQ(coordinator->state().kind(), State::Kind::settling);
    EXPECT_FALSE(coordinator->submit(request())) << "settling";
    scheduler.advance(3s);
    EXPECT_EQ(only({ "willChange" }), (QStringList { "0 willChange", "1250 willChange" }));
    EXPECT_EQ(only({ "write " }).size(), 1);
    EXPECT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(coordinator->submit(request())) << "idle again";
}

TEST_F(PasteTransactionCoordinatorTest, TransactionCarriesItsTextGenerationAndOwnIdentity)
{
    readiness = Readiness::ready();
    ASSERT_TRUE(coordinator->submit(request()));
    const QUuid first = coordinator->state().id();
    scheduler.advance(1s);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->id, first);
    EXPECT_EQ(completed->text, u"hello");
    EXPECT_EQ(completed->generation, 7u);
    EXPECT_EQ(completed->submission, std::nullopt);
    ASSERT_TRUE(coordinator->submit(request()));
    EXPECT_NE(coordinator->state().id(), first);
    EXPECT_FALSE(first.isNull());
}

TEST_F(PasteTransactionCoordinatorTest, AutomaticSubmitIsDecidedBeforeTheCompletionSeesTheTransaction)
{
    readiness = Readiness::ready();
    QList<PasteDeliveryOutcome> finishedAfter;
    const auto submission = std::make_shared<VerifiedPasteSubmission>(RecordingSubmitKey::commandEnter,
        VerifiedPasteSubmission::Callbacks {
            .cancelled = [] { return false; },
            .targetReady = [] { return true; },
            .fieldReady = [] { return readyTask(FieldReadiness::ready); },
            .secureInput = [] { return readyTask(SecureInputState::inactive()); },
            .modifiers = [] { return Modifiers(); },
            .post =
                [this](RecordingSubmitKey) {
                    record(QStringLiteral("submit key"));
                    return readyTask(true);
                },
        });
    PasteTransactionCoordinator::Request withSubmit = request();
    withSubmit.automaticSubmission = submission;
    ASSERT_TRUE(coordinator->submit(std::move(withSubmit)));
    EXPECT_EQ(coordinator->pendingAutomaticSubmission(), submission);
    scheduler.advance(1s);
    EXPECT_EQ(only({ "submit key", "completion" }), (QStringList { "200 submit key", "200 completion pasted" }));
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->submission,
        (RecordingSubmission { RecordingSubmitKey::commandEnter, RecordingSubmissionOutcome::keyPosted }));
    EXPECT_EQ(coordinator->pendingAutomaticSubmission(), nullptr);
}

TEST_F(PasteTransactionCoordinatorTest, RevokingThePendingSubmitCancelsIt)
{
    readiness = Readiness::ready();
    const auto submission = std::make_shared<VerifiedPasteSubmission>(RecordingSubmitKey::enter,
        VerifiedPasteSubmission::Callbacks { .cancelled = [] { return false; },
            .targetReady = [] { return true; },
            .fieldReady = [] { return readyTask(FieldReadiness::ready); },
            .secureInput = [] { return readyTask(SecureInputState::inactive()); },
            .modifiers = [] { return Modifiers(); },
            .post = [](RecordingSubmitKey) { return readyTask(true); } });
    PasteTransactionCoordinator::Request withSubmit = request();
    withSubmit.automaticSubmission = submission;
    ASSERT_TRUE(coordinator->submit(std::move(withSubmit)));
    scheduler.advance(100ms);
    coordinator->pendingAutomaticSubmission()->revoke();
    scheduler.advance(1s);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->submission,
        (RecordingSubmission { RecordingSubmitKey::enter, RecordingSubmissionOutcome::cancelled }));
}

TEST_F(PasteTransactionCoordinatorTest, PositiveDelayPostponesTheActivationPhase)
{
    readiness = Readiness::ready();
    PasteTransactionCoordinator::Request delayed = request();
    delayed.delay = DeliveryTime(0.3);
    ASSERT_TRUE(coordinator->submit(std::move(delayed)));
    EXPECT_EQ(only({ "readiness" }), QStringList {});
    scheduler.advance(1s);
    EXPECT_EQ(only({ "readiness", "write " }), (QStringList { "300 readiness", "350 readiness", "350 write hello" }));
}

TEST_F(PasteTransactionCoordinatorTest, CompletionMayStartTheNextTransaction)
{
    activationAccepted = false;
    PasteTransactionCoordinator::Request first = request();
    first.completion = [this](const PasteDeliveryTransaction &, const PasteDeliveryOutcome &) {
        activationAccepted = true;
        readiness = Readiness::ready();
        record(QStringLiteral("resubmitted ") + QString::number(coordinator->submit(request())));
    };
    ASSERT_TRUE(coordinator->submit(std::move(first)));
    scheduler.advance(1s);
    EXPECT_EQ(only({ "resubmitted", "write ", "completion", "willChange" }),
        (QStringList { "0 willChange", "0 willChange", "0 willChange", "0 resubmitted 1", "50 write hello",
            "200 completion pasted", "200 willChange" }));
}

TEST_F(PasteTransactionCoordinatorTest, WorkScheduledWhenTheCoordinatorGoesAwayNeverRuns)
{
    ASSERT_TRUE(coordinator->submit(request()));
    coordinator.reset();
    readiness = Readiness::ready();
    scheduler.advance(5s);
    EXPECT_EQ(only({ "readiness" }).size(), 1);
    EXPECT_TRUE(only({ "write ", "completion", "settlement" }).isEmpty());
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

QCoro::Task<void> answered(QFuture<void> answer)
{
    const SharedTask<void> given(std::move(answer));
    co_await given;
}

// The target's answers come back later, on the main loop, as the accessibility worker's do.
TEST_F(PasteTransactionCoordinatorTest, AnswersArrivingAfterTheCoordinatorWentAwayChangeNothing)
{
    readiness = Readiness::ready();
    QPromise<void> captured;
    captured.start();
    PasteTransactionCoordinator::Request pending = request();
    pending.prepare = [this, &captured] {
        record(QStringLiteral("prepare"));
        return answered(captured.future());
    };
    ASSERT_TRUE(coordinator->submit(std::move(pending)));
    scheduler.advance(100ms);
    ASSERT_EQ(only({ "prepare" }).size(), 1);
    EXPECT_TRUE(only({ "write " }).isEmpty()) << "nothing is written before the field was read";

    coordinator.reset();
    captured.finish();
    // The answer reaches its awaiter through the loop, ahead of anything posted after it.
    bool delivered = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&delivered] { delivered = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(runUntil([&] { return delivered; }));
    scheduler.advance(5s);
    EXPECT_TRUE(only({ "write ", "post", "completion", "settlement" }).isEmpty());
}

TEST_F(PasteTransactionCoordinatorTest, VerificationWaitsForTheKeystrokesAnswerWithoutHoldingTheLoop)
{
    readiness = Readiness::ready();
    QPromise<void> probed;
    probed.start();
    std::unique_ptr<PasteTransactionCoordinator> awaiting = std::make_unique<PasteTransactionCoordinator>(
        scheduler, [](const QString &) { return PasteboardWriteResult { true, 3, true }; },
        [this, &probed]() -> QCoro::Task<PasteKeystrokeAttempt> {
            record(QStringLiteral("post"));
            QCoro::Task<void> waiting = answered(probed.future());
            co_await std::move(waiting);
            co_return PasteKeystrokeAttempt::posted();
        },
        [this] { return DeliveryTime(scheduler.clock().now() - m_start); });
    ASSERT_TRUE(awaiting->submit(request()));
    scheduler.advance(100ms);
    EXPECT_EQ(only({ "post", "verify" }), QStringList { "50 post" });
    EXPECT_FALSE(awaiting->isIdle());

    probed.finish();
    ASSERT_TRUE(runUntil([&] {
        scheduler.advance(50ms);
        return !outcomes.isEmpty();
    }, 1s));
    EXPECT_EQ(outcomes, QList { PasteDeliveryOutcome::pasted() });
}

}
