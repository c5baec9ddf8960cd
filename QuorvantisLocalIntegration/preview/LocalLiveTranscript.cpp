// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalLiveTranscript.h"

#include "LocalPreviewPool.h"
#include "LocalPreviewRecognizer.h"

#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisLocalIntegration/reuse/LocalRecognitionReuse.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>

#include <QPromise>

namespace {

using Snapshot = LocalPreviewWindow::Snapshot;
using Stage = LocalTimingTrace::Stage;

} // namespace

LocalLiveTranscript::LocalLiveTranscript(Parts parts)
    : m_lock(std::move(parts.synchronizationLock))
    , m_recognize(std::move(parts.recognize))
    , m_cancelRecognition(std::move(parts.cancelRecognition))
    , m_onPartial(std::move(parts.onPartial))
    , m_reuse(std::move(parts.reuse))
    , m_timing(std::move(parts.timing))
    , m_scheduler(parts.scheduler)
    , m_backgroundWork(std::move(parts.backgroundWork))
    , m_window(std::move(parts.window))
{
}

std::shared_ptr<LocalLiveTranscript> LocalLiveTranscript::make(Recognizer recognizer)
{
    auto rounds = std::make_shared<LocalPreviewRecognizer>(std::move(recognizer.configuration), std::move(recognizer.language),
                                                           std::move(recognizer.launcher), recognizer.timing);
    return std::make_shared<LocalLiveTranscript>(
        Parts{.window = LocalPreviewWindow(),
              .recognize = [rounds](const QByteArray &pcm) { return rounds->recognize(pcm); },
              .cancelRecognition = [rounds] { rounds->cancel(); },
              .onPartial = std::move(recognizer.onPartial),
              .reuse = std::move(recognizer.reuse),
              .timing = std::move(recognizer.timing),
              .scheduler = recognizer.scheduler,
              .synchronizationLock = std::move(recognizer.synchronizationLock),
              .backgroundWork = std::move(recognizer.backgroundWork)});
}

void LocalLiveTranscript::append(const QByteArray &chunk)
{
    const std::lock_guard lock(*m_lock);
    if (m_stopped)
        return;
    if (chunk.size() % 2 != 0) {
        m_invalidPCM = true;
        m_completed.reset();
        return;
    }
    m_receivedBytes += chunk.size();
    if (!chunk.isEmpty())
        m_lastAppend = m_scheduler.clock().now();
    // No single round can cover a longer capture.
    if (m_receivedBytes > LocalCompletedRecognition::kMaximumPCMBytes)
        m_completed.reset();
    m_window.append(chunk);
    if (m_worker)
        return;
    if (std::optional<Snapshot> round = offerLocked(false))
        startWorkerLocked(std::move(round));
    else if (eligibleForIdleFlush())
        startWorkerLocked(std::nullopt);
}

std::optional<SharedTask<void>> LocalLiveTranscript::endInput()
{
    std::optional<Worker> worker;
    {
        const std::lock_guard lock(*m_lock);
        m_stopped = true;
        m_window.endInput();
        // The worker clears itself once it ends, so a later call still finds it running.
        worker = m_worker;
    }
    // An idle wait ends at once; a round runs on until its recognizer is killed below.
    if (worker)
        worker->cancellation.cancel();
    m_cancelRecognition();
    if (!worker)
        return std::nullopt;
    return worker->task;
}

std::optional<SharedTask<void>> LocalLiveTranscript::stop()
{
    {
        const std::lock_guard lock(*m_lock);
        m_cancelled = true;
        m_completed.reset();
    }
    if (m_reuse)
        m_reuse->invalidate();
    return endInput();
}

std::optional<LocalCompletedRecognition> LocalLiveTranscript::takeCompleted()
{
    const std::lock_guard lock(*m_lock);
    std::optional<LocalCompletedRecognition> completed = std::exchange(m_completed, std::nullopt);
    if (!m_stopped || m_cancelled || m_invalidPCM || !completed || completed->pcmBytes != m_receivedBytes)
        return std::nullopt;
    return completed;
}

void LocalLiveTranscript::discardCompleted()
{
    {
        const std::lock_guard lock(*m_lock);
        m_completed.reset();
    }
    if (m_reuse)
        m_reuse->invalidate();
}

bool LocalLiveTranscript::eligibleForIdleFlush() const
{
    // The idle round exists to recognize the whole capture while it still fits one window.
    return m_reuse && !m_invalidPCM && m_window.start() == 0
        && m_receivedBytes <= LocalCompletedRecognition::kMaximumPCMBytes && m_window.attempted() < m_window.received()
        && m_window.audio().size() >= LocalPreviewWindow::kIntervalBytes;
}

std::optional<Snapshot> LocalLiveTranscript::offerLocked(bool flushPending)
{
    std::optional<Snapshot> round = m_window.next(flushPending);
    if (round)
        record(Stage::previewOffered, quint64(round->audio.size()));
    return round;
}

void LocalLiveTranscript::startWorkerLocked(std::optional<Snapshot> round)
{
    const quint64 id = ++m_workers;
    auto promise = std::make_shared<QPromise<void>>();
    CancellationSource cancellation;
    m_worker = Worker{.id = id, .task = SharedTask<void>(promise->future()), .cancellation = cancellation};
    // Quitting waits for the worker: it holds its ticket until its loop ends.
    auto ticket = std::make_shared<ProductWorkTicket>(m_backgroundWork);
    m_scheduler.post([self = shared_from_this(), id, round = std::move(round), token = cancellation.token(), promise,
                      ticket = std::move(ticket)]() mutable {
        SharedTask<void>::settle(work(std::move(self), id, std::move(round), std::move(token), std::move(ticket)),
                                 std::move(promise));
    });
}

void LocalLiveTranscript::clearWorkerLocked(quint64 id)
{
    if (m_worker && m_worker->id == id)
        m_worker.reset();
}

QCoro::Task<void> LocalLiveTranscript::work(std::shared_ptr<LocalLiveTranscript> self, quint64 id,
                                            std::optional<Snapshot> round, CancellationToken token,
                                            [[maybe_unused]] std::shared_ptr<ProductWorkTicket> ticket)
{
    if (!round) {
        QCoro::Task<std::optional<Snapshot>> waiting = nextRound(self, id, token);
        round = co_await std::move(waiting);
    }
    while (round) {
        self->record(Stage::previewTaskStarted);
        const SharedTask<Round> job(localPreviewPool().run([self, snapshot = *round] { return self->runRound(snapshot); }));
        Round result;
        try {
            result = co_await job;
        } catch (...) {
            // A round the pool dropped is a failed round.
        }
        self->acceptRound(*round, result);
        QCoro::Task<std::optional<Snapshot>> waiting = nextRound(self, id, token);
        round = co_await std::move(waiting);
    }
}

QCoro::Task<std::optional<Snapshot>> LocalLiveTranscript::nextRound(std::shared_ptr<LocalLiveTranscript> self, quint64 id,
                                                                    CancellationToken token)
{
    for (;;) {
        {
            const std::lock_guard lock(*self->m_lock);
            bool idle = false;
            if (!self->m_stopped) {
                std::optional<Snapshot> round = self->offerLocked(false);
                if (!round && self->eligibleForIdleFlush()) {
                    idle = true;
                    if (self->m_scheduler.clock().now() - self->m_lastAppend >= kIdleFlushDelay)
                        round = self->offerLocked(true);
                }
                if (round)
                    co_return round;
            }
            if (!idle) {
                self->clearWorkerLocked(id);
                co_return std::nullopt;
            }
        }
        try {
            QCoro::Task<void> sleeping = self->m_scheduler.sleep(kIdlePoll, token);
            co_await std::move(sleeping);
        } catch (const CancellationError &) {
            const std::lock_guard lock(*self->m_lock);
            self->clearWorkerLocked(id);
            co_return std::nullopt;
        }
    }
}

LocalLiveTranscript::Round LocalLiveTranscript::runRound(const Snapshot &round)
{
    record(Stage::previewWorkerStarted);
    if (isStopped())
        return {};
    std::optional<LocalRecognitionIdentity> identity;
    if (m_reuse && round.start == 0 && round.audio.size() <= LocalCompletedRecognition::kMaximumPCMBytes) {
        identity = m_reuse->identity([this] {
            if (isStopped())
                throw CancellationError();
        });
    }
    if (isStopped())
        return {};
    record(Stage::previewIdentityReady);
    Round result;
    try {
        result.text = m_recognize(round.audio);
    } catch (...) {
        // A failed round only gives no text.
    }
    record(result.text ? Stage::previewRecognitionSucceeded : Stage::previewRecognitionFailed);
    if (identity && result.text && identity->isCurrent())
        result.candidate = LocalCompletedRecognition::make(round, *result.text, *identity);
    if (result.text)
        result.text = LocalPreviewWindow::roundText(*result.text);
    return result;
}

void LocalLiveTranscript::acceptRound(const Snapshot &round, const Round &result)
{
    const std::lock_guard lock(*m_lock);
    if (m_stopped)
        return;
    // Kept only when the round covered everything received so far.
    const bool coversCapture = !m_invalidPCM && m_receivedBytes == round.start + round.audio.size();
    m_completed = coversCapture ? result.candidate : std::nullopt;
    if (const std::optional<QString> text = m_window.accept(result.text, round)) {
        m_onPartial(*text);
        record(Stage::previewCallbackCompleted);
    }
}

bool LocalLiveTranscript::isStopped()
{
    const std::lock_guard lock(*m_lock);
    return m_stopped;
}

void LocalLiveTranscript::record(Stage stage, quint64 value) const
{
    if (m_timing)
        m_timing->record(stage, value);
}
