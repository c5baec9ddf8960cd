// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalPreviewWindow.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperConfiguration.h>
#include <QuorvantisLocalIntegration/reuse/LocalCompletedRecognition.h>
#include <QuorvantisProduct/diagnostics/LocalTimingTrace.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class LocalRecognitionReuse;
class ProductWorkTicket;
class ProductWorkTracker;
class SandboxedProcessLauncher;
class Scheduler;

// The live transcript while a capture records on this computer. The capture's PCM arrives on the
// engine's capture thread and only fills the preview window; a worker runs the recognizer in the
// background over the windows the window hands out, one round at a time (rounds never queue: new
// audio accumulates and the next round covers the window as it then stands), and reports the
// growing text. A round that recognized the whole capture so far under an unchanged runtime is
// kept as a completed recognition, so that a short capture needs no second run at stop. Every
// round's failure is silent: the round gives no text and the preview goes on.
//
// The worker is a coroutine on the scheduler's thread; its rounds run on the low-priority preview
// pool while it waits, and its idle wait is the scheduler's. Made with std::make_shared.
class LocalLiveTranscript final : public std::enable_shared_from_this<LocalLiveTranscript> {
public:
    // One round's recognition of capture PCM, blocking; throws when it fails.
    using Recognize = std::function<QString(const QByteArray &pcm)>;
    // Called with the whole preview text each time it changes, while the lock is held: it must
    // only hand the text on (post it), never wait for another thread.
    using PartialHandler = std::function<void(const QString &text)>;

    // An idle round comes once no audio arrived for this long.
    static constexpr std::chrono::milliseconds kIdleFlushDelay{350};
    static constexpr std::chrono::milliseconds kIdlePoll{50};

    struct Parts {
        LocalPreviewWindow window;
        Recognize recognize;
        std::function<void()> cancelRecognition; // kills the recognition in flight; final
        PartialHandler onPartial;
        std::shared_ptr<LocalRecognitionReuse> reuse; // null: nothing is kept for reuse, no idle round
        std::shared_ptr<LocalTimingTrace> timing;     // may be null
        Scheduler &scheduler;                         // its clock and thread run the worker
        std::shared_ptr<std::recursive_mutex> synchronizationLock;
        std::shared_ptr<ProductWorkTracker> backgroundWork; // may be null
    };

    // What the provider gives: rounds are sandboxed runs of the configured recognizer in the
    // capture's language, through a runner of the preview's own.
    struct Recognizer {
        LocalWhisperConfiguration configuration;
        QString language;
        std::shared_ptr<SandboxedProcessLauncher> launcher;
        PartialHandler onPartial;
        std::shared_ptr<LocalRecognitionReuse> reuse;
        std::shared_ptr<LocalTimingTrace> timing;
        Scheduler &scheduler;
        std::shared_ptr<std::recursive_mutex> synchronizationLock;
        std::shared_ptr<ProductWorkTracker> backgroundWork;
    };

    explicit LocalLiveTranscript(Parts parts);
    static std::shared_ptr<LocalLiveTranscript> make(Recognizer recognizer);

    // Every chunk of capture PCM, on the capture thread. Only buffer work happens here.
    void append(const QByteArray &chunk);

    // Input is over: no round is offered or accepted any more, the window is emptied and the
    // running recognition killed. The worker's handle, when one ran, for the caller to wait for;
    // the handle never fails.
    std::optional<SharedTask<void>> endInput();

    // The capture is abandoned: as endInput(), and nothing is kept for reuse any more.
    std::optional<SharedTask<void>> stop();

    // Once input ended: the recognition of exactly the whole capture, if a round made one; at most
    // once.
    std::optional<LocalCompletedRecognition> takeCompleted();

    // At the end of a finish: the kept recognition is dropped and reuse is off.
    void discardCompleted();

    std::recursive_mutex &lock() { return *m_lock; }

private:
    struct Round {
        std::optional<QString> text; // as LocalPreviewWindow::roundText makes it
        std::optional<LocalCompletedRecognition> candidate;
    };
    struct Worker {
        quint64 id;
        SharedTask<void> task;
        CancellationSource cancellation;
    };

    // Under the lock.
    bool eligibleForIdleFlush() const;
    void startWorkerLocked(std::optional<LocalPreviewWindow::Snapshot> round);
    std::optional<LocalPreviewWindow::Snapshot> offerLocked(bool flushPending);
    void clearWorkerLocked(quint64 id);

    // The worker loop; its ticket ends with it.
    static QCoro::Task<void> work(std::shared_ptr<LocalLiveTranscript> self, quint64 id,
                                  std::optional<LocalPreviewWindow::Snapshot> round, CancellationToken token,
                                  [[maybe_unused]] std::shared_ptr<ProductWorkTicket> ticket);
    // The next round, waiting while an idle round may still come; nothing ends the worker.
    static QCoro::Task<std::optional<LocalPreviewWindow::Snapshot>>
    nextRound(std::shared_ptr<LocalLiveTranscript> self, quint64 id, CancellationToken token);
    // The round's job, on a thread of the preview pool.
    Round runRound(const LocalPreviewWindow::Snapshot &round);
    void acceptRound(const LocalPreviewWindow::Snapshot &round, const Round &result);
    bool isStopped();
    void record(LocalTimingTrace::Stage stage, quint64 value = 0) const;

    const std::shared_ptr<std::recursive_mutex> m_lock;
    const Recognize m_recognize;
    const std::function<void()> m_cancelRecognition;
    const PartialHandler m_onPartial;
    const std::shared_ptr<LocalRecognitionReuse> m_reuse;
    const std::shared_ptr<LocalTimingTrace> m_timing;
    Scheduler &m_scheduler;
    const std::shared_ptr<ProductWorkTracker> m_backgroundWork;

    // Guarded by m_lock.
    LocalPreviewWindow m_window;
    bool m_stopped = false;
    bool m_cancelled = false;
    qint64 m_receivedBytes = 0;
    bool m_invalidPCM = false; // permanent
    std::chrono::nanoseconds m_lastAppend{};
    std::optional<LocalCompletedRecognition> m_completed;
    std::optional<Worker> m_worker;
    quint64 m_workers = 0;
};
