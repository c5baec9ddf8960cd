// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingEngineOperations.h"
#include "TranscriptDeliveryHost.h"

#include <QuorvantisLib/delivery/PasteDeliveryKind.h>
#include <QuorvantisLib/delivery/PasteTransactionCoordinator.h>
#include <QuorvantisLib/diagnostics/RecordingPipelineTrace.h>
#include <QuorvantisLib/keystroke/SecureInputProbe.h>
#include <QuorvantisLib/selection/AccessibilitySelectionToken.h>

#include <QuorvantisFoundation/Scheduler.h>

#include <functional>
#include <memory>
#include <optional>

struct ClipboardSnapshot;

// How a delivery's status message sets the engine's flow phase.
enum class DeliveryStatusKind {
    processing, // "Pasting..."
    ready, // a confirmed paste, or auto-paste switched off
    unconfirmed, // a paste that was sent but not confirmed
    failed, // every failure and every copy-only ending
};

// The engine's one way of handing a finished transcript to another application. A fixed sequence
// of gates decides whether the text may be pasted; if not, it is only copied (or dropped) with a
// status and a record. If it may, the target process is resolved and one paste transaction runs
// on the engine's coordinator, whose outcome becomes the status, a record, the log lines and the
// automatic submit's result. Main thread only; the entry returns at once and the transaction
// goes on in scheduled and awaited work.
class TranscriptDelivery {
public:
    // One delivery: the text and where it should go.
    struct Request {
        QString text;
        std::optional<QString> targetAppBundleIdentifier;
        std::optional<qint32> targetAppPid;
        // Gives the user's clipboard back after the paste.
        bool restoreClipboard = true;
        PasteDeliveryKind deliveryKind = PasteDeliveryKind::manualPaste;
        std::optional<QString> captureID;
        // The selection a rewrite replaces: the paste goes ahead only while it is still the
        // selection of the target process, read once the target is in front and before the
        // clipboard is written. None for a delivery that replaces nothing.
        std::shared_ptr<const AccessibilitySelectionToken> selectionToken;
        std::optional<RecordingPipelineTrace> pipelineTrace;
        std::optional<quint64> pipelineGeneration;
        // Runs exactly once on every path, after the delivery's record (if any) was added.
        std::function<void()> deliveryCompleted;
    };

    // `operations` is read at each use, so later replacements apply.
    TranscriptDelivery(TranscriptDeliveryHost &host, const RecordingEngineOperations &operations,
                       Scheduler &scheduler);
    ~TranscriptDelivery();
    TranscriptDelivery(const TranscriptDelivery &) = delete;
    TranscriptDelivery &operator=(const TranscriptDelivery &) = delete;

    void pasteIntoFrontApp(Request request);
    // Puts `text` on the clipboard without pasting; true when it was read back unchanged.
    QCoro::Task<bool> copyToClipboard(const QString &text);

    // No paste transaction is scheduled or settling.
    bool isIdle() const { return !m_coordinator || m_coordinator->isIdle(); }
    // Cancelling a recording keeps the running transaction from pressing its submit key.
    void revokePendingAutomaticSubmission();
    // What the last paste keystroke found of secure input; cleared as each transaction is built.
    const std::optional<SecureInputState> &lastPasteSecureInputProbe() const { return m_lastPasteSecureInputProbe; }
    // Shows a status of the post-capture work of `generation`, unless a newer capture has begun
    // or a recording or a transcription runs; a dropped status is only logged. Without a
    // generation the status is always shown. `work` names the work in the log line of a dropped
    // status.
    void updateDeliveryStatus(const QString &message, DeliveryStatusKind kind, std::optional<quint64> generation,
                              QStringView work = u"delivery");

private:
    struct Transaction;
    enum class CopyOnlyEnding { noTarget, untrustedPrompted, untrusted };

    PasteTransactionCoordinator &coordinator();
    const PasteDeliveryDesktop &desktop() const { return m_operations.deliveryDesktop; }
    SecureInputProbe secureInputProbe() const;
    QCoro::Task<PasteKeystrokeAttempt> postPaste();
    QCoro::Task<SecureInputState> secureInputNow(qint32 pid);
    QCoro::Task<bool> postSubmitKey(RecordingSubmitKey key, qint32 pid, std::function<bool()> targetReady);

    bool isSuperseded(std::optional<quint64> generation) const;
    void log(const QString &message) const;

    QCoro::Task<void> endWithoutPaste(Request request, CopyOnlyEnding ending, std::optional<QString> fallbackBundle);
    void appendUndeliveredPaste(const QString &text, bool copied, const std::optional<QString> &captureID,
                                std::optional<quint64> pipelineGeneration,
                                const std::optional<QString> &fallbackBundle);
    // `characters`: the text's grapheme count, counted once per paste (a megabyte's takes a
    // tenth of a second).
    void submitTransaction(const Request &request, qsizetype characters, const RunningApplication &target,
                           std::optional<qint32> frontmostPid, std::optional<RecordingSubmitKey> submitKey,
                           bool accessibilityJustEnabled);
    PasteTransactionCoordinator::Request transactionRequest(const std::shared_ptr<Transaction> &transaction);
    std::shared_ptr<VerifiedPasteSubmission> makeSubmission(RecordingSubmitKey key,
                                                            const std::shared_ptr<Transaction> &transaction);
    QCoro::Task<void> prepare(std::shared_ptr<Transaction> transaction);
    QCoro::Task<PasteDeliveryEvidence> verify(std::shared_ptr<Transaction> transaction);
    void settle(Transaction &transaction, const PasteDeliveryOutcome &outcome);
    void restoreSnapshot(Transaction &transaction);
    static QString missedClipboardTypes(const ClipboardSnapshot &snapshot);
    QCoro::Task<void> complete(std::shared_ptr<Transaction> completed, PasteDeliveryTransaction finished,
                               PasteDeliveryOutcome outcome);
    QString completionMessage(const Transaction &transaction, const PasteDeliveryOutcome &outcome, bool trusted,
                              bool stillOwned, bool attemptedCopy, bool copiedAgain) const;

    TranscriptDeliveryHost &m_host;
    const RecordingEngineOperations &m_operations;
    Scheduler &m_scheduler;
    std::unique_ptr<PasteTransactionCoordinator> m_coordinator;
    std::optional<SecureInputState> m_lastPasteSecureInputProbe;
    // The process the running transaction's paste keystroke is meant for.
    qint32 m_keystrokeTargetPid = 0;
    // Expires with the delivery: an awaited answer that comes later changes nothing.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
