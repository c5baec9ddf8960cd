// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ClipboardWrite.h"
#include "PasteDeliveryOutcome.h"
#include "PasteDeliveryTransaction.h"
#include "VerifiedPasteSubmission.h"

#include <QuorvantisLib/keystroke/PasteKeystrokeAttempt.h>
#include <QuorvantisLib/target/PasteActivation.h>
#include <QuorvantisLib/verification/PasteDeliveryEvidence.h>

#include <QuorvantisFoundation/Scheduler.h>

#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// Runs one paste transaction at a time: waits (within a budget) until the target is in front,
// writes the clipboard, types the paste shortcut, reads the target's field back until the paste is
// confirmed or given up, then hands the outcome to the transaction's completion (at once) and its
// settlement (once the target has read the clipboard, or after a grace period in which it may
// still do so). Everything that touches the desktop comes in as callbacks; those that ask the
// target are awaited. Main thread only; every wait is scheduled or awaited work, nothing blocks,
// and work still scheduled or awaited when the coordinator is destroyed never goes on.
class PasteTransactionCoordinator {
public:
    static constexpr DeliveryTime kActivationBudget { 1.5 };
    static constexpr DeliveryTime kActivationPollInterval { 0.05 };
    // How often a settlement that waits looks whether the target has taken the payload.
    static constexpr DeliveryTime kSettlementPollInterval { 0.1 };

    class State {
    public:
        enum class Kind { scheduled, settling, idle };

        // The transaction is in its activation phase.
        static State scheduled(QUuid id) { return { Kind::scheduled, id }; }
        // The transaction has passed (or failed) activation and is delivering, verifying or settling.
        static State settling(QUuid id) { return { Kind::settling, id }; }
        static State idle() { return { Kind::idle, QUuid() }; }

        Kind kind() const { return m_kind; }
        // The null id when idle.
        QUuid id() const { return m_id; }

        bool operator==(const State &) const = default;

    private:
        State(Kind kind, QUuid id)
            : m_kind(kind)
            , m_id(id)
        {
        }

        Kind m_kind;
        QUuid m_id;
    };

    using WriteAndVerify = std::function<PasteboardWriteResult(const QString &text)>;
    using PostPaste = std::function<QCoro::Task<PasteKeystrokeAttempt>()>;
    using Now = std::function<DeliveryTime()>;
    using Completion = std::function<void(const PasteDeliveryTransaction &, const PasteDeliveryOutcome &)>;

    // One transaction: its text and the delivery's callbacks, called on the main thread.
    struct Request {
        QString text;
        std::optional<quint64> generation;
        // Wait before the activation phase begins.
        DeliveryTime delay { 0 };
        // Longest wait between the completion and the settlement of an outcome other than pasted;
        // the settlement comes earlier once payloadTaken tells so.
        DeliveryTime settlementDelay { 0 };
        // Required: every transaction brings its target forward through its own handle.
        PasteActivation activation;
        // Checked before and after preparing and after writing: the target is still the one to paste into.
        std::function<bool()> targetIsReady;
        // The clipboard still holds the transaction's text, just before the keystroke.
        std::function<bool()> payloadIsReady;
        // After the keystroke: the target has fetched the text from the clipboard, or can no
        // longer fetch it from us. None: the settlement waits the whole settlementDelay.
        std::function<bool()> payloadTaken;
        // Runs once the target is ready, before the clipboard is written.
        std::function<QCoro::Task<void>()> prepare;
        std::function<void(const PasteboardWriteResult &)> writeAttempted;
        // One read-back of the target's field. A field found unchanged, or that did not answer in
        // time, is read again while read-backs remain.
        std::function<QCoro::Task<PasteDeliveryEvidence>()> verify;
        // Wait before the first read-back and between read-backs; 0 or less makes one read-back decide.
        DeliveryTime verificationDelay { 0 };
        int verificationAttempts = 1;
        std::shared_ptr<VerifiedPasteSubmission> automaticSubmission;
        Completion completion;
        Completion settlement;
    };

    // `now` defaults to PasteActivation::sinceClockOrigin(); it must tell the time of `scheduler`.
    PasteTransactionCoordinator(Scheduler &scheduler, WriteAndVerify writeAndVerify, PostPaste postPaste, Now now = {});
    PasteTransactionCoordinator(const PasteTransactionCoordinator &) = delete;
    PasteTransactionCoordinator &operator=(const PasteTransactionCoordinator &) = delete;

    // Starts the transaction and returns true; false, doing nothing else, while another one runs.
    // A transaction that fails at once has completed before this returns.
    bool submit(Request request);

    const State &state() const { return m_state; }
    bool isIdle() const { return m_state.kind() == State::Kind::idle; }

    // The running transaction's automatic submit, so that cancelling a recording can revoke it.
    const std::shared_ptr<VerifiedPasteSubmission> &pendingAutomaticSubmission() const
    {
        return m_pendingAutomaticSubmission;
    }

    // Told just before the coordinator passes from idle to busy or back; never between busy states.
    void setPendingTransactionWillChange(std::function<void()> callback)
    {
        m_pendingTransactionWillChange = std::move(callback);
    }

private:
    struct Running;
    using RunningPointer = std::shared_ptr<Running>;

    void beginActivation(const RunningPointer &running);
    void waitForActivation(
        const RunningPointer &running, QUuid pollId, PasteActivationAttempt attempt, DeliveryTime started);
    void schedulePoll(const RunningPointer &running, PasteActivationAttempt attempt, DeliveryTime started);
    void failActivation(const RunningPointer &running, PasteActivationAttempt attempt, PasteActivationFailure failure,
        DeliveryTime started);
    QCoro::Task<void> deliver(RunningPointer running);
    void endDelivery(const RunningPointer &running, const PasteDeliveryOutcome &outcome);
    QCoro::Task<void> settleFromDeliveryEvidence(RunningPointer running, int readBackAttempt);
    QCoro::Task<void> complete(RunningPointer running, PasteDeliveryOutcome outcome);
    void waitForSettlement(const RunningPointer &running, const PasteDeliveryOutcome &outcome, DeliveryTime started);
    void settle(const RunningPointer &running, const PasteDeliveryOutcome &outcome);
    QCoro::Task<void> finishTransaction(RunningPointer running, PasteDeliveryOutcome outcome);

    bool isCurrent(const RunningPointer &running, State::Kind kind) const;
    void setState(State state);
    void scheduleAfter(DeliveryTime delay, std::function<void()> work);

    Scheduler &m_scheduler;
    const WriteAndVerify m_writeAndVerify;
    const PostPaste m_postPaste;
    const Now m_now;
    std::optional<QUuid> m_activationPollId;
    std::shared_ptr<VerifiedPasteSubmission> m_pendingAutomaticSubmission;
    std::function<void()> m_pendingTransactionWillChange;
    State m_state = State::idle();
    // At most one piece of work is scheduled at any time; dropping it cancels it.
    ScheduledTimer m_scheduled;
    // Expires with the coordinator: a step resumed after an answer it awaited goes on only while
    // the coordinator lives.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
