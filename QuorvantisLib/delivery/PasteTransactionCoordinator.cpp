// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteTransactionCoordinator.h"

#include <algorithm>
#include <utility>

// What the scheduled steps of one transaction share.
struct PasteTransactionCoordinator::Running {
    // Its id is what isCurrent compares, so a late step of an earlier transaction can be told from
    // the one now running.
    PasteDeliveryTransaction transaction;
    // Steps hold this struct by shared pointer, which keeps the callbacks and references into the
    // request valid across waits.
    Request request;
};

// An empty `now` is replaced here, so the other methods call m_now unchecked. The write and paste
// callbacks get no such default and must be set, because deliver calls them without a test.
PasteTransactionCoordinator::PasteTransactionCoordinator(
    Scheduler &scheduler, WriteAndVerify writeAndVerify, PostPaste postPaste, Now now)
    : m_scheduler(scheduler)
    , m_writeAndVerify(std::move(writeAndVerify))
    , m_postPaste(std::move(postPaste))
    , m_now(now ? std::move(now) : Now(&PasteActivation::sinceClockOrigin))
{
}

bool PasteTransactionCoordinator::submit(Request request)
{
    // The state stays busy until settle has run, so a submit from within a settlement callback is
    // turned down too.
    if (!isIdle())
        return false;
    m_pendingAutomaticSubmission = request.automaticSubmission;
    // Braced initialisers are evaluated from left to right: the text and generation are copied
    // into the transaction before the request is moved from.
    const auto running = std::make_shared<Running>(
        Running { PasteDeliveryTransaction { QUuid::createUuid(), request.text, request.generation, std::nullopt },
            std::move(request) });
    setState(State::scheduled(running->transaction.id));
    if (running->request.delay > DeliveryTime::zero()) {
        scheduleAfter(running->request.delay, [this, running] {
            if (isCurrent(running, State::Kind::scheduled))
                beginActivation(running);
        });
    } else {
        beginActivation(running);
    }
    return true;
}

// Asks once for the target's readiness and either fails the transaction or starts polling. It
// never delivers directly, even when the target is ready.
void PasteTransactionCoordinator::beginActivation(const RunningPointer &running)
{
    const PasteActivation &activation = running->request.activation;
    const DeliveryTime started = m_now();
    const PasteActivationReadiness readiness = activation.readiness();
    // The readiness query itself counts against the budget: an answer that took 1.6 s is a
    // timeout, even if it says ready.
    if (m_now() - started >= kActivationBudget) {
        failActivation(running, PasteActivationAttempt::notAttempted, PasteActivationFailure::timedOut, started);
        return;
    }
    switch (readiness.kind()) {
    case PasteActivationReadiness::Kind::ready:
        // Even a target in front at once is looked at again after a short wait before anything is
        // written: the desktop may be in the middle of moving the focus.
        schedulePoll(running, PasteActivationAttempt::alreadyFrontmost, started);
        return;
    case PasteActivationReadiness::Kind::waitingForFocus:
        // A refused activation request fails at once instead of using up the budget; an accepted
        // one only starts the wait, as focus may arrive later.
        if (activation.request())
            schedulePoll(running, PasteActivationAttempt::accepted, started);
        else
            failActivation(
                running, PasteActivationAttempt::rejected, PasteActivationFailure::activationRejected, started);
        return;
    case PasteActivationReadiness::Kind::unavailable:
        failActivation(running, PasteActivationAttempt::notAttempted, *readiness.failure(), started);
        return;
    }
}

// Plans the next look at the target. The attempt and the start time are passed along unchanged, so
// that all polls share one budget and the final report names how activation began.
void PasteTransactionCoordinator::schedulePoll(
    const RunningPointer &running, PasteActivationAttempt attempt, DeliveryTime started)
{
    // Each poll gets a fresh id, and waitForActivation ignores one whose id is no longer the
    // stored one.
    const QUuid pollId = QUuid::createUuid();
    m_activationPollId = pollId;
    // The wait is cut to what is left of the budget: 1.48 s after the start it is 0.02 s instead
    // of 0.05 s. The inner maximum keeps it from going negative when the budget is already spent.
    const DeliveryTime delay
        = std::min(std::max(started + kActivationBudget - m_now(), DeliveryTime::zero()), kActivationPollInterval);
    scheduleAfter(
        delay, [this, running, pollId, attempt, started] { waitForActivation(running, pollId, attempt, started); });
}

void PasteTransactionCoordinator::waitForActivation(
    const RunningPointer &running, QUuid pollId, PasteActivationAttempt attempt, DeliveryTime started)
{
    if (!isCurrent(running, State::Kind::scheduled) || m_activationPollId != pollId)
        return;
    m_activationPollId.reset();
    const PasteActivationReadiness readiness = running->request.activation.readiness();
    const DeliveryTime elapsed = m_now() - started;
    switch (readiness.kind()) {
    case PasteActivationReadiness::Kind::waitingForFocus:
        // At exactly 1.5 s a target still waiting for focus fails, while a ready one passes the
        // check below, so the last poll at the deadline can still succeed.
        if (elapsed < kActivationBudget)
            schedulePoll(running, attempt, started);
        else
            failActivation(running, attempt, PasteActivationFailure::timedOut, started);
        return;
    case PasteActivationReadiness::Kind::ready:
        if (elapsed > kActivationBudget) {
            failActivation(running, attempt, PasteActivationFailure::timedOut, started);
            return;
        }
        running->request.activation.report(PasteActivationReport { attempt, std::nullopt, elapsed });
        // The returned task is dropped on purpose-free terms: a QCoro task starts at once and runs
        // to its end without its handle.
        deliver(running);
        return;
    case PasteActivationReadiness::Kind::unavailable:
        failActivation(running, attempt, *readiness.failure(), started);
        return;
    }
}

// The common end of a failed activation: it reports the failure to the activation handle first and
// then ends the transaction as targetUnavailable.
void PasteTransactionCoordinator::failActivation(
    const RunningPointer &running, PasteActivationAttempt attempt, PasteActivationFailure failure, DeliveryTime started)
{
    if (!isCurrent(running, State::Kind::scheduled))
        return;
    m_activationPollId.reset();
    // Leaving the scheduled state before the report makes any activation step still to come fail
    // its isCurrent check.
    setState(State::settling(running->transaction.id));
    running->request.activation.report(PasteActivationReport { attempt, failure, m_now() - started });
    endDelivery(running, PasteDeliveryOutcome::targetUnavailable());
}

// Runs prepare, write and keystroke in this order, checking the target again after each step that
// may have let it change. The pointer is taken by value because a coroutine's reference parameter
// could dangle after the first suspension.
QCoro::Task<void> PasteTransactionCoordinator::deliver(RunningPointer running)
{
    if (!isCurrent(running, State::Kind::scheduled))
        co_return;
    setState(State::settling(running->transaction.id));
    // A copy in the coroutine's own frame, so it can be tested after the coordinator is gone.
    const std::weak_ptr<int> lifetime = m_lifetime;
    const Request &request = running->request;
    if (!request.targetIsReady())
        co_return endDelivery(running, PasteDeliveryOutcome::targetUnavailable());
    QCoro::Task<void> prepared = request.prepare();
    co_await std::move(prepared);
    // The lifetime test must come first: isCurrent reads members, which no longer exist if the
    // coordinator was destroyed during the wait.
    if (lifetime.expired() || !isCurrent(running, State::Kind::settling))
        co_return;
    // The event loop may have run while prepare was awaited, so the earlier answer is out of date;
    // checking before the write leaves the clipboard untouched if the target is gone.
    if (!request.targetIsReady())
        co_return endDelivery(running, PasteDeliveryOutcome::targetUnavailable());
    const PasteboardWriteResult written = m_writeAndVerify(running->transaction.text);
    // Told of failed writes as well, before the outcome is decided.
    request.writeAttempted(written);
    if (!written.verified)
        co_return endDelivery(running, PasteDeliveryOutcome::clipboardWriteFailed());
    if (!request.targetIsReady())
        co_return endDelivery(running, PasteDeliveryOutcome::targetUnavailable());
    // The last check before the keystroke: if the clipboard now holds something else, the shortcut
    // would paste that instead of the transcript.
    if (!request.payloadIsReady())
        co_return endDelivery(running, PasteDeliveryOutcome::clipboardOwnershipLost());

    QCoro::Task<PasteKeystrokeAttempt> posting = m_postPaste();
    const PasteKeystrokeAttempt keystroke = co_await std::move(posting);
    if (lifetime.expired() || !isCurrent(running, State::Kind::settling))
        co_return;
    switch (keystroke.kind()) {
    case PasteKeystrokeAttempt::Kind::refusedSecureInput:
        co_return endDelivery(running, PasteDeliveryOutcome::secureInputActive(*keystroke.holder()));
    case PasteKeystrokeAttempt::Kind::constructionFailed:
        co_return endDelivery(running, PasteDeliveryOutcome::eventPostFailed());
    case PasteKeystrokeAttempt::Kind::posted:
        break;
    }
    // With a delay, read-backs count up from 1. Without one, the count starts at its maximum: for
    // 3 attempts, 3 < 3 is false, so the first answer decides.
    if (request.verificationDelay > DeliveryTime::zero()) {
        scheduleAfter(request.verificationDelay, [this, running] {
            if (isCurrent(running, State::Kind::settling))
                settleFromDeliveryEvidence(running, 1);
        });
    } else {
        settleFromDeliveryEvidence(running, request.verificationAttempts);
    }
}

// A transaction that ends before its keystroke was typed settles first: nothing of the target can
// still be reading the clipboard.
void PasteTransactionCoordinator::endDelivery(const RunningPointer &running, const PasteDeliveryOutcome &outcome)
{
    // The coordinator is idle again before the completion runs, so that completion can already
    // submit the next transaction.
    settle(running, outcome);
    finishTransaction(running, outcome);
}

// Does one read-back and either schedules the next or turns the evidence into an outcome for
// complete.
QCoro::Task<void> PasteTransactionCoordinator::settleFromDeliveryEvidence(RunningPointer running, int readBackAttempt)
{
    const std::weak_ptr<int> lifetime = m_lifetime;
    const Request &request = running->request;
    QCoro::Task<PasteDeliveryEvidence> verifying = request.verify();
    const PasteDeliveryEvidence evidence = co_await std::move(verifying);
    if (lifetime.expired() || !isCurrent(running, State::Kind::settling))
        co_return;
    // A field that did not answer in time has told nothing yet: like an unchanged one, it is read
    // again while read-backs remain.
    if (readBackAttempt < request.verificationAttempts
        && (evidence.kind() == PasteDeliveryEvidence::Kind::notObservedFocusedValueUnchanged
            || evidence.readBackTimedOut())) {
        // With 3 attempts, read-backs 1 and 2 may lead here, and the third is final whatever it
        // finds.
        scheduleAfter(request.verificationDelay, [this, running, readBackAttempt] {
            if (isCurrent(running, State::Kind::settling))
                settleFromDeliveryEvidence(running, readBackAttempt + 1);
        });
        co_return;
    }
    switch (evidence.kind()) {
    case PasteDeliveryEvidence::Kind::notObservedFocusedValueUnchanged:
        complete(running, PasteDeliveryOutcome::deliveryNotObserved());
        co_return;
    case PasteDeliveryEvidence::Kind::confirmedByFocusedValue:
    case PasteDeliveryEvidence::Kind::confirmedBySelectedText:
        complete(running, PasteDeliveryOutcome::pasted());
        co_return;
    case PasteDeliveryEvidence::Kind::unverified:
        // A read-back that timed out on the last attempt ends here too if its kind is unverified,
        // its reason going into the outcome.
        complete(running, PasteDeliveryOutcome::deliveredUnverified(*evidence.reason()));
        co_return;
    }
}

// After a keystroke the completion comes first; the settlement waits, unless the paste is
// confirmed, until the target has taken the payload or the settlement delay is over, so that a
// target still reading the clipboard gets the transcript.
QCoro::Task<void> PasteTransactionCoordinator::complete(RunningPointer running, PasteDeliveryOutcome outcome)
{
    const std::weak_ptr<int> lifetime = m_lifetime;
    // The state stays settling while the completion runs, unlike in endDelivery, so a submit from
    // that completion returns false.
    QCoro::Task<void> finished = finishTransaction(running, outcome);
    co_await std::move(finished);
    // The automatic submit is awaited and the completion is foreign code; either may see the
    // coordinator destroyed.
    if (lifetime.expired() || !isCurrent(running, State::Kind::settling))
        co_return;
    const Request &request = running->request;
    if (outcome.kind() == PasteDeliveryOutcome::Kind::pasted || request.settlementDelay <= DeliveryTime::zero()) {
        settle(running, outcome);
        co_return;
    }
    // The settlement delay is counted from here, after the completion, so time spent on the
    // automatic submit does not shorten it.
    waitForSettlement(running, outcome, m_now());
}

void PasteTransactionCoordinator::waitForSettlement(const RunningPointer &running, const PasteDeliveryOutcome &outcome,
                                                    DeliveryTime started)
{
    // With a delay of 0.25 s and a payloadTaken callback, the looks come after about 0.1, 0.2 and
    // 0.25 s. Without the callback there is a single wait of the whole delay.
    const DeliveryTime left = started + running->request.settlementDelay - m_now();
    const bool polls = bool(running->request.payloadTaken);
    scheduleAfter(polls ? std::min(left, kSettlementPollInterval) : left, [this, running, outcome, started] {
        if (!isCurrent(running, State::Kind::settling))
            return;
        const Request &request = running->request;
        // Time is tested first, so payloadTaken is not asked once the delay is over.
        if (m_now() - started >= request.settlementDelay || (request.payloadTaken && request.payloadTaken()))
            settle(running, outcome);
        else
            waitForSettlement(running, outcome, started);
    });
}

void PasteTransactionCoordinator::settle(const RunningPointer &running, const PasteDeliveryOutcome &outcome)
{
    // The settlement runs while the state is still busy, so no new transaction can start before it
    // returns.
    running->request.settlement(running->transaction, outcome);
    setState(State::idle());
}

// Awaits the automatic submit, if there is one, and then calls the completion. It does not look at
// the state, because endDelivery has already made it idle and another transaction may have begun
// meanwhile.
QCoro::Task<void> PasteTransactionCoordinator::finishTransaction(RunningPointer running, PasteDeliveryOutcome outcome)
{
    const std::weak_ptr<int> lifetime = m_lifetime;
    // A copy: the submission record filled in below reaches the completion, while the settlement
    // is handed the transaction held in `running`.
    PasteDeliveryTransaction transaction = running->transaction;
    const std::shared_ptr<VerifiedPasteSubmission> submission = running->request.automaticSubmission;
    if (submission) {
        QCoro::Task<RecordingSubmission> submitted = submission->finish(outcome);
        transaction.submission = co_await std::move(submitted);
        if (lifetime.expired())
            co_return;
    }
    // After endDelivery a newer transaction may have stored its own submit during the wait; only
    // our own is cleared.
    if (m_pendingAutomaticSubmission == submission)
        m_pendingAutomaticSubmission.reset();
    running->request.completion(transaction, outcome);
}

// Both kind and id must match. The kind stops a step from running in the wrong phase, the id stops
// one left over from another transaction.
bool PasteTransactionCoordinator::isCurrent(const RunningPointer &running, State::Kind kind) const
{
    return m_state.kind() == kind && m_state.id() == running->transaction.id;
}

void PasteTransactionCoordinator::setState(State state)
{
    // Only a change of idleness is announced: scheduled to settling passes silently, settling to
    // idle does not.
    const bool wasIdle = isIdle();
    const bool becomesIdle = state.kind() == State::Kind::idle;
    if (wasIdle != becomesIdle && m_pendingTransactionWillChange)
        m_pendingTransactionWillChange();
    m_state = state;
}

void PasteTransactionCoordinator::scheduleAfter(DeliveryTime delay, std::function<void()> work)
{
    // Assigning replaces the timer held before, which is why each phase plans just one next step.
    // Rounding up keeps a timer from being set shorter than asked, which would make a deadline
    // check come too early and need another round.
    m_scheduled = m_scheduler.schedule(std::chrono::ceil<std::chrono::nanoseconds>(delay), std::move(work));
}
