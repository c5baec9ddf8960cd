// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalWhisperStream.h"

#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/WhiteSpace.h>
#include <QuorvantisLocalIntegration/preview/LocalLiveTranscript.h>
#include <QuorvantisLocalIntegration/preview/LocalPreviewPool.h>
#include <QuorvantisLocalIntegration/preview/LocalWorkerJoin.h>
#include <QuorvantisLocalIntegration/session/LocalRecognitionPool.h>
#include <QuorvantisLocalIntegration/steps/LocalWhisperStepTransport.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>

#include <QScopeGuard>

#include <algorithm>

// Turns audio chunks into a live transcript by feeding a ledger, which hands out recognition jobs,
// and a proof, which hashes the same audio. One worker at a time runs the jobs and takes the next
// from the ledger until none is left. If the ledger fails before the input ends, the buffered
// audio and later chunks go to the fallback, if there is one. finish() ends the input, waits for
// the workers, and gives the streamed text only if the ledger is complete and the WAV and runtime
// identity check out. Ledger, worker and flags share one recursive lock.
LocalWhisperStream::LocalWhisperStream(Parts parts)
    : m_lock(std::move(parts.synchronizationLock))
    , m_recognize(std::move(parts.recognize))
    , m_cancelRecognition(std::move(parts.cancelRecognition))
    , m_validateIdentity(std::move(parts.validateIdentity))
    , m_expireIdentity(std::move(parts.expireIdentity))
    , m_onPartial(std::move(parts.onPartial))
    , m_backgroundWork(std::move(parts.backgroundWork))
    , m_stopTimeoutSeconds(clampedStopTimeout(parts.stopTimeoutSeconds))
    , m_scheduler(parts.scheduler)
    , m_fallback(std::move(parts.fallback))
    , m_onDegraded(std::move(parts.onDegraded))
{
    if (m_fallback)
        m_fallbackWindow.emplace();
}

std::shared_ptr<LocalWhisperStream> LocalWhisperStream::make(Transported transported)
{
    // Shared with the fallback, and recursive because locked code calls members that lock again,
    // as finish() does with endInput().
    auto lock = std::make_shared<std::recursive_mutex>();
    std::shared_ptr<LocalLiveTranscript> fallback;
    if (transported.fallbackConfiguration)
        fallback = LocalLiveTranscript::make({.configuration = *transported.fallbackConfiguration,
                                              .language = transported.language,
                                              .launcher = transported.launcher,
                                              .onPartial = transported.onPartial,
                                              .reuse = nullptr,
                                              .timing = nullptr,
                                              .scheduler = transported.scheduler,
                                              .synchronizationLock = lock,
                                              .backgroundWork = transported.backgroundWork});
    const std::shared_ptr<LocalWhisperStepTransport> transport = std::move(transported.transport);
    return std::make_shared<LocalWhisperStream>(Parts{
        .recognize = [transport](const Job &job) { return transport->recognize(job); },
        .cancelRecognition = [transport] { transport->cancel(); },
        .validateIdentity =
            [transport](const QString &language, const CancellationCheck &check) {
                // Another language, or no baseline because no step ran or the transport was
                // cancelled, means that the streamed text is not used.
                if (language != transport->language())
                    return false;
                const std::optional<LocalRecognitionIdentity> baseline = transport->baseline();
                return baseline && baseline->matchesContents(check);
            },
        .expireIdentity = [transport] { transport->expireIdentity(); },
        .stopTimeoutSeconds = transported.stopTimeoutSeconds,
        .scheduler = transported.scheduler,
        .synchronizationLock = std::move(lock),
        .fallback = std::move(fallback),
        .onDegraded = std::move(transported.onDegraded),
        .onPartial = std::move(transported.onPartial),
        .backgroundWork = std::move(transported.backgroundWork)});
}

double LocalWhisperStream::clampedStopTimeout(double seconds)
{
    // Not a number counts as the shortest wait.
    if (!(seconds >= kMinimumStopTimeoutSeconds))
        return kMinimumStopTimeoutSeconds;
    return std::min(seconds, kMaximumStopTimeoutSeconds);
}

void LocalWhisperStream::append(const QByteArray &chunk)
{
    const std::lock_guard lock(*m_lock);
    if (m_cancelled)
        return;
    if (m_usingFallback) {
        if (m_fallback)
            m_fallback->append(chunk);
        return;
    }
    // Buffered before the ledger and the proof see it, so that a chunk which makes them fail is
    // still in the audio the fallback receives.
    if (!m_ledger.ended() && m_fallbackWindow)
        m_fallbackWindow->append(chunk);
    m_ledger.append(chunk);
    if (m_ledger.invalid() || !m_proof.appendPCM(chunk)) {
        invalidateLocked();
        beginFallbackLocked();
        return;
    }
    startLocked();
}

std::optional<SharedTask<void>> LocalWhisperStream::endInput()
{
    const std::lock_guard lock(*m_lock);
    if (!m_cancelled) {
        // Only the first call on a valid ledger starts the deadline, since endInput() marks the
        // ledger ended. finish() calls this again after the capture may already have done so.
        if (!m_ledger.ended() && !m_ledger.invalid())
            startDeadlineLocked();
        m_ledger.endInput();
        m_fallbackWindow.reset();
        if (m_fallback)
            m_fallback->endInput();
        // No snapshot means that no audio came or the proof was already invalid; either way the
        // streamed result is given up.
        if (!m_proof.inputEnded())
            invalidateLocked();
        startLocked();
    }
    return m_worker;
}

void LocalWhisperStream::cancel()
{
    {
        const std::lock_guard lock(*m_lock);
        m_cancelled = true;
        if (m_deadline) {
            m_deadline->cancel();
            m_deadline.reset();
        }
        m_fallbackWindow.reset();
        invalidateLocked();
        if (m_fallback)
            m_fallback->stop();
    }
    m_cancelRecognition();
}

QCoro::Task<std::optional<QString>> LocalWhisperStream::finish(QUrl audioURL, QString language)
{
    const std::shared_ptr<LocalWhisperStream> self = shared_from_this();
    // Runs conclude() however the coroutine ends, by exception too. `self` is declared earlier and
    // so destroyed later, which keeps the stream alive for it.
    const auto concluding = qScopeGuard([this] { conclude(); });

    std::optional<SharedTask<void>> worker;
    {
        const std::lock_guard lock(*m_lock);
        worker = endInput();
    }
    QCoro::Task<void> joiningWorker = joinLocalWorker(std::move(worker));
    co_await std::move(joiningWorker);
    if (m_fallback) {
        QCoro::Task<void> joiningFallback = joinLocalWorker(m_fallback->endInput());
        co_await std::move(joiningFallback);
    }
    throwIfCancelled();

    // Hashing the recording and checking the runtime files can take long, so they run on the
    // recognition pool.
    const SharedTask<std::optional<QString>> finishing(localRecognitionPool().run(
        [self, audioURL, language] { return self->streamedTranscript(audioURL, language); }));
    const std::optional<QString> transcript = co_await finishing;
    co_return transcript;
}

void LocalWhisperStream::invalidateLocked()
{
    // All three go together: a stopped recognizer cannot complete the ledger. With make()'s
    // transport this is final, as its cancel() refuses every later step.
    m_ledger.invalidate();
    m_proof.cancel();
    m_cancelRecognition();
}

void LocalWhisperStream::beginFallbackLocked()
{
    // With a worker still running nothing happens yet; run() calls this again once the worker is
    // done. After the end of input it is too late to switch.
    if (!m_ledger.invalid() || m_worker || m_ledger.ended() || m_cancelled || m_usingFallback || !m_fallback)
        return;
    m_usingFallback = true;
    m_proof.cancel();
    m_cancelRecognition();
    // Taken before the window is dropped. It already includes the chunk that failed, so append()
    // does not pass that one on again.
    const QByteArray buffered = m_fallbackWindow ? m_fallbackWindow->audio() : QByteArray();
    m_fallbackWindow.reset();
    m_onDegraded();
    m_fallback->append(buffered);
}

void LocalWhisperStream::startLocked()
{
    if (m_worker || m_cancelled)
        return;
    std::optional<Job> job = m_ledger.next();
    if (!job)
        return;
    // Quitting waits for the runner: it holds its ticket until its loop ends.
    auto ticket = std::make_shared<ProductWorkTicket>(m_backgroundWork);
    // The caller holds the lock until m_worker is set, and run() needs that lock to clear it, so a
    // quick worker on another thread cannot clear it too early.
    m_worker = SharedTask<void>(
        localPreviewPool().run([self = shared_from_this(), job = std::move(*job), ticket = std::move(ticket)]() mutable {
            const std::shared_ptr<ProductWorkTicket> held = std::move(ticket);
            self->run(std::move(job));
        }));
}

void LocalWhisperStream::startDeadlineLocked()
{
    const CancellationSource cancellation;
    m_deadline = cancellation;
    const auto timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(m_stopTimeoutSeconds));
    // The wait runs on the scheduler's thread; endInput() may come from the capture thread.
    m_scheduler.post([weak = weak_from_this(), scheduler = &m_scheduler, timeout, token = cancellation.token()] {
        // The arguments are passed by value and live in the coroutine, which outlasts this lambda.
        // The scheduler is a plain pointer and must outlive the wait.
        QCoro::Task<void> waiting = awaitDeadline(weak, scheduler, timeout, token);
    });
}

QCoro::Task<void> LocalWhisperStream::awaitDeadline(std::weak_ptr<LocalWhisperStream> weak, Scheduler *scheduler,
                                                    std::chrono::nanoseconds timeout, CancellationToken token)
{
    try {
        QCoro::Task<void> sleeping = scheduler->sleep(timeout, token);
        co_await std::move(sleeping);
    } catch (const CancellationError &) {
        co_return;
    }
    // The weak pointer keeps a pending deadline from prolonging the stream's life. Once time is
    // up, invalidating stops the running step, so that finish() is not left waiting for it.
    if (const std::shared_ptr<LocalWhisperStream> self = weak.lock()) {
        const std::lock_guard lock(*self->m_lock);
        self->invalidateLocked();
    }
}

void LocalWhisperStream::run(Job first)
{
    std::optional<Job> job = std::move(first);
    while (job) {
        std::optional<LocalWhisperStepResponse> response;
        bool cancelled = false;
        {
            const std::lock_guard lock(*m_lock);
            cancelled = m_cancelled;
        }
        if (!cancelled) {
            try {
                // Called without the lock, so that audio can still be appended and cancel() can
                // get in during a long step.
                response = m_recognize(*job);
            } catch (...) {
                // A failed step is handled below, by what it was.
            }
        }

        const std::lock_guard lock(*m_lock);
        if (m_cancelled) {
            m_worker.reset();
            return;
        }
        if (!response) {
            // Cleared only if the ledger still counts this job as in flight.
            if (m_ledger.inFlight() == job->generation)
                m_ledger.clearInFlight();
            // A failed preview costs nothing.
            if (!job->preview)
                m_ledger.invalidate();
        } else if (const std::optional<QString> partial = m_ledger.accept(*response, *job)) {
            m_onPartial(*partial);
        }
        // Asking for the next job and clearing m_worker under one lock leaves no gap: a chunk
        // arriving meanwhile is either seen by next(), or finds no worker and can start one.
        job = m_ledger.next();
        if (!job) {
            m_worker.reset();
            // Must follow the reset, because it does nothing while m_worker is set.
            beginFallbackLocked();
        }
    }
}

std::optional<QString> LocalWhisperStream::streamedTranscript(const QUrl &audioURL, const QString &language)
{
    {
        const std::lock_guard lock(*m_lock);
        // Spares the costly file checks when the result is already lost, for instance after a
        // switch to the fallback.
        if (!m_ledger.complete() || m_ledger.invalid())
            return std::nullopt;
    }
    const CancellationCheck check = [this] { throwIfCancelled(); };
    if (!m_proof.verifyFinalWAV(audioURL, check))
        return std::nullopt;
    if (!m_validateIdentity(language, check))
        return std::nullopt;

    // The lock was free during the checks, so a cancellation or the deadline may have struck; the
    // state is tested again together with reading the text.
    const std::lock_guard lock(*m_lock);
    if (m_cancelled)
        throw CancellationError();
    if (!m_ledger.complete() || m_ledger.invalid())
        return std::nullopt;
    // " hello " becomes "hello", while a text of white space alone counts as no transcript.
    const QString text = trimmedOfUnicodeWhiteSpace(m_ledger.text());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void LocalWhisperStream::throwIfCancelled()
{
    const std::lock_guard lock(*m_lock);
    if (m_cancelled)
        throw CancellationError();
}

// Ends the stream's use after finish(), whether or not it succeeded. Cancelling the deadline makes
// its wait return without touching the stream, and the identity is expired only after the lock is
// released.
void LocalWhisperStream::conclude()
{
    {
        const std::lock_guard lock(*m_lock);
        if (m_deadline) {
            m_deadline->cancel();
            m_deadline.reset();
        }
        m_ledger.invalidate();
        m_proof.cancel();
    }
    m_expireIdentity();
}
