// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreparingSession.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/IsCancellation.h>
#include <QuorvantisProduct/model/ProductError.h>

// Stands in for a session that is still being made and keeps the audio in m_held until take()
// replays it. make() starts prepare(), which awaits the provider, has the session made and ends in
// take() or refuse(). These two and cancel() lead to settle(), which gives the one verdict that
// finish() awaits before it uses the made session. m_lock guards the flags, the held audio and
// m_session. A quit limits first the wait for that verdict and then the transcription itself.
const QString PreparingSession::kStoppedForQuit =
    QStringLiteral("The transcription was stopped because the application quit. Transcribe the recording again "
                   "from the Library.");

std::shared_ptr<PreparingSession>
PreparingSession::make(QFuture<std::shared_ptr<RecordingTranscriptionProvider>> provider,
                       RecordingProviderSessionConfiguration configuration,
                       PartialTranscriptHandler onPartialTranscript, Limit limit)
{
    auto session = std::make_shared<PreparingSession>();
    session->m_scheduler = &limit.scheduler;
    session->m_refusal = limit.refusal;
    session->m_checks = limit.checks;
    // Started before prepare() runs, since prepare() may settle it.
    session->m_verdict->start();
    SharedTask<void>(prepare(session, std::move(provider), std::move(configuration), std::move(onPartialTranscript),
                             std::move(limit)));
    return session;
}

QCoro::Task<void> PreparingSession::prepare(std::weak_ptr<PreparingSession> preparing,
                                            QFuture<std::shared_ptr<RecordingTranscriptionProvider>> provider,
                                            RecordingProviderSessionConfiguration configuration,
                                            PartialTranscriptHandler onPartialTranscript, Limit limit)
{
    // The checks may be stuck for good on storage that stopped answering: past the limit the
    // session is refused, and what they make afterwards is dropped.
    const ScheduledTimer limited = limit.scheduler.schedule(limit.duration, [preparing, refusal = limit.refusal] {
        if (const std::shared_ptr<PreparingSession> waiting = preparing.lock())
            waiting->refuse(refusal());
    });
    try {
        const SharedTask<std::shared_ptr<RecordingTranscriptionProvider>> prepared(std::move(provider));
        const std::shared_ptr<RecordingTranscriptionProvider> made = co_await prepared;
        const std::shared_ptr<PreparingSession> waiting = preparing.lock();
        // A session cancelled while the provider was being made needs no inner one. A refused
        // session is not tested here; take() cancels whatever still arrives for it.
        if (!waiting || waiting->isCancelled())
            co_return;
        // Making the session may read files too (the recognizer's manifest, the model's size).
        const SharedTask<std::shared_ptr<RecordingTranscriptionSession>> making(limit.checks->run(
            [made, configuration, onPartial = std::move(onPartialTranscript)] {
                // Works on captured copies only, so it touches nothing of this session while it
                // runs as one of the checks.
                return made->makeSession(configuration, onPartial);
            }));
        const std::shared_ptr<RecordingTranscriptionSession> session = co_await making;
        if (const std::shared_ptr<PreparingSession> taking = preparing.lock())
            taking->take(session);
        else
            session->cancel();
    } catch (...) {
        if (const std::shared_ptr<PreparingSession> refused = preparing.lock())
            refused->refuse(std::current_exception());
    }
}

void PreparingSession::take(const std::shared_ptr<RecordingTranscriptionSession> &session)
{
    {
        std::unique_lock lock(m_lock);
        if (m_cancelled || m_refused) {
            lock.unlock();
            session->cancel();
            return;
        }
        // Replayed under the lock that appendPCM() takes too: with A and B held, a chunk C
        // arriving now waits and follows B.
        for (const QByteArray &chunk : std::as_const(m_held))
            session->appendPCM(chunk);
        m_held.clear();
        // An end of input that came early is passed on only after the last held chunk.
        if (m_inputEnded)
            session->inputEnded();
        m_session = session;
        if (const std::shared_ptr<LocalTimingTrace> trace = localTimingOf(*session); trace && m_retentionOwnsTiming)
            trace->delegateCompletionToRetention();
    }
    // Comes after m_session is set, because a finish() woken by the verdict uses it at once, and
    // outside the lock, which settle() takes itself.
    settle(nullptr);
}

void PreparingSession::refuse(std::exception_ptr failure)
{
    {
        const std::lock_guard lock(m_lock);
        // A verdict already given stands, so a limit that fires late changes nothing.
        if (m_settled)
            return;
        m_refused = true;
        m_held.clear();
    }
    m_checks->giveUp(m_refusal());
    settle(std::move(failure));
}

void PreparingSession::settle(std::exception_ptr failure)
{
    {
        const std::lock_guard lock(m_lock);
        // The first caller decides. If the limit refuses at 15 seconds and cancel() follows,
        // finish() still throws the refusal.
        if (m_settled)
            return;
        m_settled = true;
    }
    if (failure)
        m_verdict->setException(failure);
    // Finished outside the lock, since whoever waits for the verdict may go on to take it.
    m_verdict->finish();
}

bool PreparingSession::isCancelled() const
{
    const std::lock_guard lock(m_lock);
    return m_cancelled;
}

void PreparingSession::appendPCM(const QByteArray &chunk)
{
    const std::lock_guard lock(m_lock);
    if (m_cancelled || m_refused)
        return;
    if (m_session)
        m_session->appendPCM(chunk);
    else
        m_held.append(chunk);
}

void PreparingSession::inputEnded()
{
    std::shared_ptr<RecordingTranscriptionSession> session;
    {
        const std::lock_guard lock(m_lock);
        m_inputEnded = true;
        // Flag and session are handled under one lock, as in take(), so the end of input is passed
        // on either here or there, not by both.
        session = m_session;
    }
    if (session)
        session->inputEnded();
}

QCoro::Task<RecordingProviderResult> PreparingSession::finish(RecordingTranscriptionRequest request)
{
    const auto self = shared_from_this();
    const SharedTask<void> decided = verdict();
    // Throws for a refused or cancelled session. A verdict without an error comes from take(), so
    // m_session is set below.
    co_await decided;
    std::shared_ptr<RecordingTranscriptionSession> session;
    {
        const std::lock_guard lock(m_lock);
        session = m_session;
        m_finishing = true;
    }
    // When the quit was asked earlier, the transcription's own time starts here: with a 5 second
    // limit asked at 0 and finish reached at 3, it is stopped at 8.
    limitFinishForQuit();
    QCoro::Task<RecordingProviderResult> finished = session->finish(std::move(request));
    std::exception_ptr failure;
    try {
        RecordingProviderResult result = co_await std::move(finished);
        finishEnded();
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    // A transcription the quit stopped leaves its recording in the Library as one whose
    // transcription failed, to transcribe again.
    if (finishEnded() && isCancellation(failure))
        throw ProductError(kStoppedForQuit);
    std::rethrow_exception(failure);
}

// Clears m_finishing under the lock, so a stop that fires afterwards does nothing, and tells
// whether one came before. Both outcomes of finish() call it.
bool PreparingSession::finishEnded()
{
    m_quitStop.cancel();
    const std::lock_guard lock(m_lock);
    m_finishing = false;
    return m_stoppedForQuit;
}

void PreparingSession::limitForQuit(std::chrono::milliseconds duration)
{
    if (m_quitLimit)
        return;
    m_quitLimit = duration;
    // Bounds only the wait for the made session: once the verdict is given, refuse() returns
    // without effect.
    m_quitRefusal = m_scheduler->schedule(duration, [weak = weak_from_this()] {
        if (const std::shared_ptr<PreparingSession> session = weak.lock())
            session->refuse(session->m_refusal());
    });
    limitFinishForQuit();
}

void PreparingSession::limitFinishForQuit()
{
    {
        const std::lock_guard lock(m_lock);
        if (!m_finishing)
            return;
    }
    // Reached from finish() and from limitForQuit(), in either order; a stop already scheduled is
    // not put off.
    if (!m_quitLimit || m_quitStop.isActive())
        return;
    m_quitStop = m_scheduler->schedule(*m_quitLimit, [weak = weak_from_this()] {
        if (const std::shared_ptr<PreparingSession> session = weak.lock())
            session->stopFinishForQuit();
    });
}

void PreparingSession::stopFinishForQuit()
{
    std::shared_ptr<RecordingTranscriptionSession> session;
    {
        const std::lock_guard lock(m_lock);
        // A capture cancelled by cancel() keeps its CancellationError and is not reported as
        // stopped by the quit.
        if (m_cancelled || !m_finishing)
            return;
        // Set before the made session is cancelled, so finish() can tell this cancellation from
        // others.
        m_stoppedForQuit = true;
        session = m_session;
    }
    // A run that does not end when it is killed is left behind: the made session's finish ends
    // at once, and the run's launcher ends the run once this process has gone.
    if (session)
        session->cancel();
}

void PreparingSession::cancel()
{
    std::shared_ptr<RecordingTranscriptionSession> session;
    {
        const std::lock_guard lock(m_lock);
        m_cancelled = true;
        m_held.clear();
        session = m_session;
    }
    // Ends a finish() still waiting for the verdict. One already transcribing ends through the
    // made session's cancel() below.
    settle(std::make_exception_ptr(CancellationError()));
    m_checks->giveUp(m_refusal());
    if (session)
        session->cancel();
}

void PreparingSession::delegateTimingToRetention()
{
    std::shared_ptr<RecordingTranscriptionSession> session;
    {
        const std::lock_guard lock(m_lock);
        // Remembered for take(), which delegates the trace of a session that does not exist yet.
        m_retentionOwnsTiming = true;
        session = m_session;
    }
    if (const std::shared_ptr<LocalTimingTrace> trace = session ? localTimingOf(*session) : nullptr)
        trace->delegateCompletionToRetention();
}

std::shared_ptr<LocalTimingTrace> PreparingSession::localTiming() const
{
    std::shared_ptr<RecordingTranscriptionSession> session;
    {
        const std::lock_guard lock(m_lock);
        session = m_session;
    }
    return session ? localTimingOf(*session) : nullptr;
}
