// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedStreamingSession.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisFoundation/Clock.h>
#include <QuorvantisFoundation/IsCancellation.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisPlatform/network/QtHostedSocket.h>
#include <QuorvantisProduct/model/OriginStation.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>
#include <QuorvantisProduct/session/ErrorDescription.h>

#include <QPromise>

namespace {

// Builds the list in a fixed order, with the base capability in it even for a session that retries
// nothing. A file retry with the intent "retranscribe" gets three entries; an unset intent
// compares unequal and adds none.
QStringList requiredCapabilities(const HostedStreamingSession::Parts &parts)
{
    QStringList capabilities{QStringLiteral("saved-audio-retry")};
    if (parts.retryFileTranscription)
        capabilities.append(QStringLiteral("saved-audio-file-transcription"));
    if (parts.retryIntent == QStringLiteral("retranscribe"))
        capabilities.append(QStringLiteral("saved-audio-retranscribe"));
    return capabilities;
}

// Rethrowing the stored pointer keeps the error's own type, so a caller of finish() can still tell
// a CancellationError from a ProductError.
RecordingProviderResult answer(const HostedStreamingSession::Outcome &outcome)
{
    if (const auto *error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    return std::get<RecordingProviderResult>(outcome);
}

} // namespace

// m_parts is declared first and so initialized first, which the later initializers rely on as they
// read from it rather than from the moved-from argument. The current thread is taken as the
// scheduler's, so construction has to happen there. No task starts here, since weak_from_this() is
// empty until a shared_ptr owns the object.
HostedStreamingSession::HostedStreamingSession(Parts parts)
    : m_parts(std::move(parts))
    , m_originStation(OriginStation::validated(m_parts.originStation))
    , m_retryRequiredCapabilities(requiredCapabilities(m_parts))
    , m_transport(m_parts.transport)
    , m_socketFactory(m_parts.socketFactory ? m_parts.socketFactory : QtHostedSocket::factory(m_parts.scheduler))
    , m_schedulerThread(QThread::currentThread())
    , m_signal(std::make_shared<HostedSenderSignal>(m_parts.scheduler))
    , m_onFailure(m_parts.onFailure ? m_parts.onFailure : HostedStreamingFailureDiagnostic::record)
{
}

HostedStreamingSession::~HostedStreamingSession()
{
    // Its last owner let it go without cancel(): the tasks, which hold it weakly, end now and the
    // socket closes, as a cancellation would end them, with nobody left to answer.
    m_signal->stop();
    for (const std::shared_ptr<HostedSessionTask> &task :
         {m_connectionTask, m_senderTask, m_deadlineTask, m_refreshTask, m_authorizationDeadline}) {
        if (task)
            task->cancel();
    }
    // The posted lambda holds the socket itself and not the session, which is gone by the time it
    // runs.
    if (std::shared_ptr<HostedSocket> socket = std::move(m_socket)) {
        if (QThread::currentThread() == m_schedulerThread)
            socket->cancel(1000, QString());
        else
            m_parts.scheduler.post([socket] { socket->cancel(1000, QString()); });
    }
}

std::shared_ptr<HostedStreamingSession> HostedStreamingSession::create(Parts parts)
{
    std::unique_ptr<CloudHTTPSession> ownTransport;
    if (!parts.transport) {
        ownTransport = CloudHTTP::session(parts.scheduler, parts.loopbackAuthorities);
        ownTransport->setCredentialRefusalObserver(parts.credentialRefused);
        // The session borrows a raw pointer while ownership travels through start() into the
        // connection's coroutine, so a transport made here lasts as long as that connection.
        parts.transport = ownTransport.get();
    }
    // make_shared cannot reach the private constructor.
    std::shared_ptr<HostedStreamingSession> session(new HostedStreamingSession(std::move(parts)));
    session->start(std::move(ownTransport));
    return session;
}

void HostedStreamingSession::start(std::unique_ptr<CloudHTTPSession> ownTransport)
{
    const auto connection = std::make_shared<HostedSessionTask>();
    const auto deadline = std::make_shared<HostedSessionTask>();
    {
        // Both tasks are stored before either is started, so that a session which ends as soon as
        // they run finds them in its fields and can cancel them.
        const Lock locked(m_lock);
        m_connectionTask = connection;
        m_deadlineTask = deadline;
    }
    ProductWorkTicket ticket(m_parts.backgroundWork);
    connection->start(runConnection(weak_from_this(), connection->token(), std::move(ticket), std::move(ownTransport)));
    deadline->start(runStartDeadline(weak_from_this(), m_parts.scheduler, deadline->token()));
}

// Admits a chunk in three steps under one lock: cut it to what the audio cap leaves, refuse it if
// the queue would overflow, then split it for the sender. Failing, reporting and waking wait until
// the lock is released. Audio that comes after the end of the input or of the session is dropped
// silently.
void HostedStreamingSession::appendPCM(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return;
    // Before anything else, so that an odd chunk fails the session after its input ended too.
    if (chunk.size() % 2 != 0) {
        fail(QStringLiteral("The microphone returned an invalid audio frame."));
        return;
    }
    std::optional<QString> overflow;
    std::optional<double> limit;
    {
        const Lock locked(m_lock);
        if (!m_outcome && !m_inputFinished) {
            qsizetype admitted = chunk.size();
            // With a cap of 100,000 bytes, 60,000 sent and 30,000 queued, a chunk of 24,000 is cut
            // to 10,000. The inner maximum keeps the room at zero when sent and queued audio
            // already exceed the cap.
            if (m_maximumAudioBytes)
                admitted = std::min<qsizetype>(admitted, std::max<qint64>(0, *m_maximumAudioBytes - m_sentBytes - m_pendingBytes));
            // An overflowing chunk is refused whole. Exactly 480,000 queued bytes, ten seconds of
            // audio, still fit; 470,000 plus 12,000 do not.
            if (m_pendingBytes + admitted > kMaximumPendingBytes) {
                // Audio that queued up before the stream opened says why it never did.
                overflow = m_ready ? QStringLiteral("The hosted connection could not keep up with the microphone. Stop "
                                                    "and try again; the captured audio remains on this computer.")
                                   : unopenedStreamSentence();
            } else {
                // 60,000 bytes become pieces of 24,000, 24,000 and 12,000. The chunk size is even,
                // so no 16-bit sample is split between two pieces.
                for (qsizetype offset = 0; offset < admitted; offset += kChunkBytes)
                    m_pending.push_back(chunk.mid(offset, std::min(kChunkBytes, admitted - offset)));
                m_pendingBytes += admitted;
            }
            limit = reachedAudioLimit();
        }
    }
    // The handler runs on the thread that appended the audio. It and inputEnded() must come after
    // the lock is released: inputEnded() takes the same non-recursive mutex and would deadlock.
    if (limit) {
        if (m_parts.onTranscriptionState)
            m_parts.onTranscriptionState(LiveTranscriptionState::hostedLimit(*limit));
        inputEnded();
    }
    if (overflow)
        fail(*overflow);
    else
        m_signal->wake();
}

// The flag makes the limit come back once, however many chunks follow. A cap of 1,440,000 bytes
// gives 30 seconds.
std::optional<double> HostedStreamingSession::reachedAudioLimit()
{
    if (!m_maximumAudioBytes || m_limitReported || m_sentBytes + m_pendingBytes < *m_maximumAudioBytes)
        return std::nullopt;
    m_limitReported = true;
    return double(*m_maximumAudioBytes) / double(kBytesPerSecond);
}

// The first call wins. A later one, such as the call finish() makes after the capture has ended
// the input, returns early and so neither moves the end time nor extends the finish deadline.
void HostedStreamingSession::inputEnded()
{
    {
        const Lock locked(m_lock);
        if (m_outcome || m_inputFinished)
            return;
        m_inputFinished = true;
        m_inputEndedAt = uptimeNanoseconds();
    }
    m_signal->wake();

    // The finish deadline counts from here and replaces the start deadline.
    const auto deadline = std::make_shared<HostedSessionTask>();
    std::shared_ptr<HostedSessionTask> replaced;
    {
        // The session may have ended since the first locked section. complete() has then already
        // collected the tasks to cancel, so a deadline stored now would be missed; it is cancelled
        // instead.
        const Lock locked(m_lock);
        if (!m_outcome)
            replaced = std::exchange(m_deadlineTask, deadline);
        else
            deadline->cancel();
    }
    if (replaced)
        replaced->cancel();
    // The timeout is copied and the session held weakly, because the work may run after the
    // session has gone. The deadline may also have been cancelled while the work was queued, hence
    // the test before it starts.
    onSchedulerThread([weak = weak_from_this(), deadline, &scheduler = m_parts.scheduler, timeout = m_parts.finishTimeout] {
        if (!deadline->isCancelled())
            deadline->start(runFinishDeadline(weak, scheduler, timeout, deadline->token()));
    });
}

QCoro::Task<RecordingProviderResult> HostedStreamingSession::finish(RecordingTranscriptionRequest request)
{
    return finish(std::move(request), CancellationToken());
}

QCoro::Task<RecordingProviderResult> HostedStreamingSession::finish(RecordingTranscriptionRequest request,
                                                                    CancellationToken cancellation)
{
    // Checked before anything changes, so a request for another capture leaves the session
    // running.
    if (request.captureID != m_parts.configuration.captureID)
        throw ProductError(QStringLiteral("The hosted response belongs to another recording."));
    // The caller's handle may be the last one while it waits.
    const std::shared_ptr<HostedStreamingSession> self = shared_from_this();
    // The registration lives in the coroutine's frame for as long as finish() runs.
    const CancellationRegistration cancelsSession = cancellation.onCancel([weak = weak_from_this()] {
        if (const auto session = weak.lock())
            session->cancel();
    });
    inputEnded();

    std::optional<Outcome> stored;
    bool alreadyWaiting = false;
    QFuture<RecordingProviderResult> answered;
    {
        // One locked section chooses between a stored outcome, a second waiter and a new promise.
        // An outcome that arrives concurrently is thus either seen here or finds the promise to
        // answer. Setting the flag also stops cancel() from discarding a transcript from now on.
        const Lock locked(m_lock);
        m_finishRequested = true;
        if (m_outcome) {
            stored = m_outcome;
        } else if (m_finishContinuation) {
            alreadyWaiting = true;
        } else {
            m_finishContinuation = std::make_shared<QPromise<RecordingProviderResult>>();
            m_finishContinuation->start();
            answered = m_finishContinuation->future();
        }
    }
    if (alreadyWaiting)
        throw ProductError(QStringLiteral("This recording is already finishing."));
    if (stored)
        co_return answer(*stored);
    try {
        const SharedTask<RecordingProviderResult> waiting(answered);
        RecordingProviderResult result = co_await waiting;
        co_return result;
    } catch (const CancellationError &) {
        // Also when a holder of the future gave up on it.
        cancel();
        throw;
    }
}

void HostedStreamingSession::cancel()
{
    {
        const Lock locked(m_lock);
        // A transcript nobody collected is discarded: the later finish() throws the cancellation.
        if (!m_finishRequested && m_outcome && std::holds_alternative<RecordingProviderResult>(*m_outcome)) {
            // Written directly, because complete() ignores a second outcome. The earlier
            // complete() has already taken care of the tasks and the socket.
            m_outcome = std::make_exception_ptr(CancellationError());
            return;
        }
    }
    complete(std::make_exception_ptr(CancellationError()), LiveTranscriptionState::unavailable());
}

// Call without the lock held, since complete() takes it.
void HostedStreamingSession::fail(const QString &message)
{
    complete(std::make_exception_ptr(ProductError(message)), LiveTranscriptionState::unavailable());
}

// Works in two phases: under the lock it records the outcome and takes out whatever must be ended,
// then it ends that on the scheduler's thread. Calls that find an outcome return at once, so
// failures racing each other are settled by the first.
void HostedStreamingSession::complete(Outcome outcome, const LiveTranscriptionState &state)
{
    std::shared_ptr<QPromise<RecordingProviderResult>> continuation;
    std::shared_ptr<HostedSocket> socket;
    std::shared_ptr<HostedSessionTask> tasks[5];
    {
        const Lock locked(m_lock);
        if (m_outcome)
            return;
        m_outcome = outcome;
        m_authorizedToken.reset();
        m_pendingAuthorizationToken.reset();
        m_authorizationExpected = false;
        // Taking the promise out means that it is answered once.
        continuation = std::exchange(m_finishContinuation, nullptr);
        // Taken out, so that the socket goes on the scheduler's thread.
        socket = std::exchange(m_socket, nullptr);
        tasks[0] = m_connectionTask;
        tasks[1] = m_senderTask;
        tasks[2] = m_deadlineTask;
        tasks[3] = m_refreshTask;
        tasks[4] = m_authorizationDeadline;
        m_pending.clear();
        m_pendingBytes = 0;
    }
    const auto *error = std::get_if<std::exception_ptr>(&outcome);
    // Worked out before the outcome is moved into the lambda below, as `error` points into it.
    const bool reportsState = error && !isCancellation(*error);
    // The state says why, so that a capture that goes on can tell it at once, not only at its end.
    const std::optional<QString> reason = reportsState ? errorDescription(*error) : std::nullopt;
    // Captures copies and no `this`, since posted work may outlive the session. The waiting
    // finish() is answered last, after the sender, tasks and socket have been told to stop.
    onSchedulerThread([outcome = std::move(outcome), reportsState, state = reason ? state.because(*reason) : state,
                       onState = m_parts.onTranscriptionState,
                       signal = m_signal, continuation, socket, tasks]() {
        if (reportsState && onState)
            onState(state);
        signal->stop();
        for (const std::shared_ptr<HostedSessionTask> &task : tasks) {
            if (task)
                task->cancel();
        }
        if (socket)
            socket->cancel(1000, QString());
        if (!continuation)
            return;
        if (const auto *error = std::get_if<std::exception_ptr>(&outcome))
            continuation->setException(*error);
        else
            continuation->addResult(std::get<RecordingProviderResult>(outcome));
        continuation->finish();
    });
}

// Callers release the lock first: work run inline may call a handler that calls back into the
// session.
void HostedStreamingSession::onSchedulerThread(std::function<void()> work)
{
    if (QThread::currentThread() == m_schedulerThread)
        work();
    else
        m_parts.scheduler.post(std::move(work));
}

QCoro::Task<std::shared_ptr<HostedStreamingSession>>
HostedStreamingSession::afterDeadline(std::weak_ptr<HostedStreamingSession> weak, Scheduler &scheduler,
                                      std::chrono::nanoseconds delay, CancellationToken cancellation)
{
    // An interrupted sleep comes to the same test.
    try {
        QCoro::Task<void> slept = scheduler.sleep(delay, cancellation);
        co_await slept;
    } catch (const CancellationError &) {
    }
    // The weak handle is locked only after the sleep, so a pending deadline does not keep the
    // session alive. Null means cancelled or gone, and callers treat both alike.
    std::shared_ptr<HostedStreamingSession> session = cancellation.isCancelled() ? nullptr : weak.lock();
    co_return session;
}

QCoro::Task<void> HostedStreamingSession::runStartDeadline(std::weak_ptr<HostedStreamingSession> weak,
                                                           Scheduler &scheduler, CancellationToken cancellation)
{
    QCoro::Task<std::shared_ptr<HostedStreamingSession>> passed = afterDeadline(weak, scheduler, kStartTimeout, cancellation);
    const std::shared_ptr<HostedStreamingSession> session = co_await passed;
    if (!session)
        co_return;
    std::optional<QString> unopened;
    {
        // A stream that became ready lets this deadline pass without effect. The sentence is read
        // under the lock, which is released before fail() takes it again.
        const Lock locked(session->m_lock);
        if (!session->m_ready)
            unopened = session->unopenedStreamSentence();
    }
    if (unopened)
        session->fail(*unopened);
}

// Unlike the start deadline it does not look at readiness: a session still without an outcome when
// the time is up fails, and one that has ended ignores the call.
QCoro::Task<void> HostedStreamingSession::runFinishDeadline(std::weak_ptr<HostedStreamingSession> weak,
                                                            Scheduler &scheduler, std::chrono::nanoseconds timeout,
                                                            CancellationToken cancellation)
{
    QCoro::Task<std::shared_ptr<HostedStreamingSession>> passed = afterDeadline(weak, scheduler, timeout, cancellation);
    const std::shared_ptr<HostedStreamingSession> session = co_await passed;
    if (session)
        session->fail(QStringLiteral("The hosted transcript did not finish in time. Your captured audio remains on this computer."));
}
