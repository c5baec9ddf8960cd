// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>
#include <QuorvantisProduct/capture/StartCheckGroup.h>
#include <QuorvantisProduct/diagnostics/LocalTimingReportingSession.h>

#include <QByteArrayList>
#include <QFuture>
#include <QPromise>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// One capture's session of a PreparingProvider: it records from the start while the provider is
// still being made, holds every chunk in capture order, and once the made provider's session
// exists hands them to it and passes everything after straight on. A preparation that fails, or
// that has not given the made session by the limit, refuses the session: its verdict and its
// finish() end with the preparation's error or the limit's, and the audio held is dropped (the
// capture keeps its own copy). Made only by PreparingProvider.
class PreparingSession final : public RecordingTranscriptionSession,
                               public LocalTimingReportingSession,
                               public std::enable_shared_from_this<PreparingSession> {
public:
    // How long the session waits for its made session, on which clock, and what refuses it then;
    // the checks it waits for, given up once it is refused or cancelled.
    struct Limit {
        Scheduler &scheduler;
        std::chrono::milliseconds duration;
        std::function<std::exception_ptr()> refusal;
        std::shared_ptr<StartCheckGroup> checks;
    };

    // A session waiting for `provider`; as soon as it is made, the made provider's session is made
    // on a start check thread with `configuration` and `onPartialTranscript`. Main thread.
    static std::shared_ptr<PreparingSession> make(QFuture<std::shared_ptr<RecordingTranscriptionProvider>> provider,
                                                  RecordingProviderSessionConfiguration configuration,
                                                  PartialTranscriptHandler onPartialTranscript, Limit limit);

    // Ends once the made session has every chunk held so far; with the error that made the
    // preparation or the making of the session fail, or the limit's refusal once it passed first;
    // or with CancellationError once cancel() came first. Awaited on the main thread.
    SharedTask<void> verdict() const { return m_verdict->future(); }

    void appendPCM(const QByteArray &chunk) override;
    void inputEnded() override;
    // Waits for the verdict, then for the made session's finish().
    QCoro::Task<RecordingProviderResult> finish(RecordingTranscriptionRequest request) override;
    // Final: a session made after it is cancelled at once.
    void cancel() override;
    // Refuses the session with `failure` unless it was settled already; the audio held is dropped.
    void refuse(std::exception_ptr failure);
    // The application is asked to quit: a session its checks have not served by `duration` from
    // now is refused as at the limit, and a finish() still running `duration` after it began (or
    // after now, when it already had) ends with kStoppedForQuit, its made session cancelled. A
    // later call changes nothing. Main thread.
    void limitForQuit(std::chrono::milliseconds duration);

    // The failure of a transcription that the quit's limit ended.
    static const QString kStoppedForQuit;

    // The made session's trace; null until it exists.
    std::shared_ptr<LocalTimingTrace> localTiming() const override;
    // LocalTimingTrace::delegateCompletionToRetention() for the made session's trace, now or once
    // it exists.
    void delegateTimingToRetention();

    PreparingSession() = default;

private:
    static QCoro::Task<void> prepare(std::weak_ptr<PreparingSession> preparing,
                                     QFuture<std::shared_ptr<RecordingTranscriptionProvider>> provider,
                                     RecordingProviderSessionConfiguration configuration,
                                     PartialTranscriptHandler onPartialTranscript, Limit limit);
    void take(const std::shared_ptr<RecordingTranscriptionSession> &session);
    // Schedules the end of a running finish() once a quit asked for it; main thread.
    void limitFinishForQuit();
    void stopFinishForQuit();
    // The made session's finish ended; whether the quit's limit stopped it.
    bool finishEnded();
    // Settles the verdict the first time; later calls do nothing.
    void settle(std::exception_ptr failure);
    bool isCancelled() const;

    const std::shared_ptr<QPromise<void>> m_verdict = std::make_shared<QPromise<void>>();

    // Guards what follows. Held while the made session takes the held chunks, so that a chunk
    // that arrives meanwhile on the capture thread follows them instead of overtaking them.
    mutable std::mutex m_lock;
    std::shared_ptr<RecordingTranscriptionSession> m_session;
    QByteArrayList m_held;
    bool m_inputEnded = false;
    bool m_cancelled = false;
    bool m_refused = false;
    bool m_settled = false;
    bool m_retentionOwnsTiming = false;
    bool m_finishing = false;
    bool m_stoppedForQuit = false;

    // Set once by make().
    Scheduler *m_scheduler = nullptr;
    std::function<std::exception_ptr()> m_refusal;
    std::shared_ptr<StartCheckGroup> m_checks;
    // The quit's limit; main thread only.
    std::optional<std::chrono::milliseconds> m_quitLimit;
    ScheduledTimer m_quitRefusal;
    ScheduledTimer m_quitStop;
};
