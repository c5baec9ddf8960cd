// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalStreamInputProof.h"
#include "LocalWhisperStreamLedger.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisLocalIntegration/preview/LocalPreviewWindow.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperConfiguration.h>
#include <QuorvantisLocalIntegration/steps/LocalWhisperStepResponse.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class LocalLiveTranscript;
class LocalWhisperStepTransport;
class ProductWorkTracker;
class SandboxedProcessLauncher;
class Scheduler;

// One capture recognized in native steps while it records. Every chunk goes to the ledger and the
// input proof; the ledger's jobs run one at a time on a low-priority pool thread, and their partial
// texts are reported as they come. When streaming breaks down while the user still records, the
// stream hands over to a sliding-window live preview and says so once. After the input ends the
// recognizer gets at most the stop time-out to complete the ledger. At finish the streamed text
// is returned only when the ledger is complete, the final WAV holds exactly the streamed audio and
// the recognizer's files are unchanged; otherwise nothing, and the session transcribes another way.
//
// Made with std::make_shared. The lock is recursive and shared with the fall-back preview, so the
// stream calls into the preview while holding it; onPartial and onDegraded run with it held and
// must only post.
class LocalWhisperStream final : public std::enable_shared_from_this<LocalWhisperStream> {
public:
    using Job = LocalWhisperStreamLedger::Job;
    using CancellationCheck = LocalStreamInputProof::CancellationCheck;
    // Runs one job, blocking; throws when it fails.
    using Recognize = std::function<LocalWhisperStepResponse(const Job &job)>;
    // Whether the recognizer's files used for the stream are unchanged for `language`; may throw.
    using ValidateIdentity = std::function<bool(const QString &language, const CancellationCheck &check)>;
    using PartialHandler = std::function<void(const QString &text)>;

    static constexpr double kMinimumStopTimeoutSeconds = 0.01;
    static constexpr double kMaximumStopTimeoutSeconds = 60;

    struct Parts {
        Recognize recognize;
        std::function<void()> cancelRecognition; // stops the job being recognized; any thread
        ValidateIdentity validateIdentity;
        std::function<void()> expireIdentity; // forgets the recorded identity and the reuse cache
        double stopTimeoutSeconds = kMaximumStopTimeoutSeconds; // clamped
        Scheduler &scheduler;                                   // the stop deadline waits on it
        std::shared_ptr<std::recursive_mutex> synchronizationLock;
        std::shared_ptr<LocalLiveTranscript> fallback; // null: no fall-back, no window kept
        std::function<void()> onDegraded;
        PartialHandler onPartial;
        std::shared_ptr<ProductWorkTracker> backgroundWork; // may be null
    };

    // What the provider gives: steps through `transport`, a fall-back preview of
    // `fallbackConfiguration` (none without one) in the capture's language, sharing the stream's lock.
    struct Transported {
        std::shared_ptr<LocalWhisperStepTransport> transport;
        double stopTimeoutSeconds = kMaximumStopTimeoutSeconds;
        std::optional<LocalWhisperConfiguration> fallbackConfiguration;
        QString language;
        std::shared_ptr<SandboxedProcessLauncher> launcher; // the fall-back preview's
        std::function<void()> onDegraded;
        PartialHandler onPartial;
        Scheduler &scheduler;
        std::shared_ptr<ProductWorkTracker> backgroundWork;
    };

    explicit LocalWhisperStream(Parts parts);
    static std::shared_ptr<LocalWhisperStream> make(Transported transported);

    // 0.01 to 60 seconds.
    static double clampedStopTimeout(double seconds);

    // Every chunk of capture PCM, on the capture thread: bounded buffer and hashing work only.
    void append(const QByteArray &chunk);
    // The input is over; the job runner's handle when one runs. The first call starts the stop
    // deadline.
    std::optional<SharedTask<void>> endInput();
    // Stops everything, for good; from any thread.
    void cancel();
    // The streamed transcript, or nothing when streaming cannot vouch for `audioURL`. Throws
    // CancellationError after cancel(), and the identity check's error. Afterwards the stream holds
    // no audio or text and the recognizer's identity is expired, in every outcome.
    QCoro::Task<std::optional<QString>> finish(QUrl audioURL, QString language);

    std::recursive_mutex &lock() { return *m_lock; }

private:
    // Under the lock.
    void invalidateLocked();
    void beginFallbackLocked();
    void startLocked();
    void startDeadlineLocked();

    // The job loop, on a pool thread.
    void run(Job first);
    // Blocking: the streamed transcript when everything vouches for it.
    std::optional<QString> streamedTranscript(const QUrl &audioURL, const QString &language);
    void throwIfCancelled();
    // The end of every finish: nothing is kept.
    void conclude();
    static QCoro::Task<void> awaitDeadline(std::weak_ptr<LocalWhisperStream> weak, Scheduler *scheduler,
                                           std::chrono::nanoseconds timeout, CancellationToken token);

    const std::shared_ptr<std::recursive_mutex> m_lock;
    const Recognize m_recognize;
    const std::function<void()> m_cancelRecognition;
    const ValidateIdentity m_validateIdentity;
    const std::function<void()> m_expireIdentity;
    const PartialHandler m_onPartial;
    const std::shared_ptr<ProductWorkTracker> m_backgroundWork;
    const double m_stopTimeoutSeconds;
    Scheduler &m_scheduler;
    const std::shared_ptr<LocalLiveTranscript> m_fallback;
    const std::function<void()> m_onDegraded;
    LocalStreamInputProof m_proof; // thread-safe on its own

    // Guarded by m_lock.
    LocalWhisperStreamLedger m_ledger;
    std::optional<SharedTask<void>> m_worker;
    bool m_cancelled = false;
    std::optional<CancellationSource> m_deadline;
    std::optional<LocalPreviewWindow> m_fallbackWindow;
    bool m_usingFallback = false;
};
