// SPDX-License-Identifier: GPL-3.0-or-later
// The send side: audio intake, the audio held back while connecting, the bounded outbound queue
// and its one drain, sends with a deadline and the recording of transport failures.
#include "RealtimeOutboundOperation.h"
#include "RealtimeTranscriptionClient.h"

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/ErrorDescription.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisLib/diagnostics/NativeErrorSanitizer.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>

#include <QJsonObject>

#include <algorithm>
#include <limits>

namespace {

// Carries audio and events from the caller to the socket, one send at a time. queueAudio() holds
// captured audio until the session is configured, then puts it in the bounded queue under a rising
// sequence number; a single drain empties that queue and publishes the last sequence sent, which
// commits wait for. The first transport failure is kept in m_transportFailure, and from then on
// both intake and drain stop.
constexpr quint64 kDeadlinePollMilliseconds = 10;

// Runs `operation` and leaves its outcome in `state`.
QCoro::Task<void> recordOutcome(std::shared_ptr<RealtimeOutboundOperationState> state,
                                std::function<QCoro::Task<void>()> operation)
{
    try {
        QCoro::Task<void> running = operation();
        co_await std::move(running);
        // A set but null pointer means success; an unset result means the operation is still
        // running.
        state->result = std::exception_ptr();
    } catch (...) {
        // Catches every exception type, so the waiting side learns of each failure through
        // `state`.
        state->result = std::current_exception();
    }
}

} // namespace

void RealtimeTranscriptionClient::sendAudio(const QByteArray &chunk)
{
    queueAudio(chunk, true);
}

void RealtimeTranscriptionClient::queueAudio(const QByteArray &chunk, bool isRealAudio)
{
    if (!m_isStreaming || m_transportFailure || chunk.isEmpty())
        return;
    if (m_ws && m_isConfigured) {
        // The counters rise only for a payload the queue accepted, so they match what the next
        // commit will cover.
        if (!enqueueOutboundPayload(RealtimeOutboundPayload::audio(chunk)))
            return;
        m_uncommittedAudioBytes += chunk.size();
        // Padding raises the total but not this counter, which decides whether captured audio is
        // still uncommitted.
        if (isRealAudio)
            m_uncommittedRealAudioBytes += chunk.size();
        return;
    }
    // Still connecting: padding means nothing yet, captured audio waits for the configuration.
    if (!isRealAudio)
        return;
    // Not counted yet: flushPendingAudio() passes the chunk through queueAudio() again, and it is
    // counted then. A refused chunk ends realtime use of the session, since the transcript would
    // have a gap.
    if (!m_pendingAudio.append(chunk))
        recordTransportFailure(QStringLiteral("Realtime setup took too long; full audio will be transcribed after recording"));
}

void RealtimeTranscriptionClient::flushPendingAudio()
{
    // Before the configuration queueAudio() would only hold the chunks again, so they stay where
    // they are.
    if (!m_isConfigured)
        return;
    for (const QByteArray &chunk : m_pendingAudio.takeAll())
        queueAudio(chunk, true);
}

// Gives the payload's sequence, or none after recording a failure. When a failure is already
// recorded, the first message stays.
std::optional<qint64> RealtimeTranscriptionClient::enqueueOutboundPayload(RealtimeOutboundPayload payload)
{
    if (!m_ws || m_transportFailure) {
        recordTransportFailure(QStringLiteral("Realtime send failed: connection unavailable"));
        return std::nullopt;
    }
    const qint64 sequence = m_nextOutboundSequence;
    if (!m_outboundEvents.append(std::move(payload), sequence)) {
        recordTransportFailure(
            QStringLiteral("Realtime send queue exceeded its bounded capacity; full audio will be transcribed after recording"));
        return std::nullopt;
    }
    // Advanced only after the queue took the payload, so a refused one uses up no number.
    ++m_nextOutboundSequence;
    startOutboundDrainIfNeeded();
    return sequence;
}

void RealtimeTranscriptionClient::startOutboundDrainIfNeeded()
{
    // At most one drain is marked as running; two at once could send audio and commits out of
    // order.
    if (m_outboundDrainTask || m_outboundEvents.events.empty())
        return;
    // The number lets a drain that ends late see whether the marker still names it.
    const quint64 drain = ++m_drainsStarted;
    m_outboundDrainTask = drain;
    launch(this, [self = QPointer(this), drain, session = m_session.token()] {
        return drainOutboundEvents(self, drain, session);
    });
}

QCoro::Task<void> RealtimeTranscriptionClient::drainOutboundEvents(QPointer<RealtimeTranscriptionClient> self, quint64 drain,
                                                                   CancellationToken session)
{
    while (self && !session.isCancelled() && self->m_isStreaming && !self->m_transportFailure) {
        // The event leaves the queue before it is sent, so a failed send is not tried again.
        const std::optional<RealtimeQueuedOutboundEvent> next = self->m_outboundEvents.takeFirst();
        if (!next)
            break;
        // The queue holds raw audio, which becomes Base64 only here: 4800 bytes turn into 6400
        // characters.
        const QString text =
            next->payload.kind == RealtimeOutboundPayload::Kind::event
                ? QString::fromUtf8(next->payload.bytes)
                : serialised({{QStringLiteral("type"), QStringLiteral("input_audio_buffer.append")},
                              {QStringLiteral("audio"), QString::fromLatin1(next->payload.bytes.toBase64())}});
        std::optional<QString> failure;
        try {
            QCoro::Task<void> sending = self->sendEncodedEvent(text, kOutboundSendMilliseconds);
            co_await std::move(sending);
        } catch (const std::exception &error) {
            failure = errorDescription(error);
        }
        // The client may have been destroyed while the send was suspended.
        if (!self)
            co_return;
        if (!failure) {
            // Set only after a successful send; this is what releases waitForOutboundSequence().
            self->m_completedOutboundSequence = next->sequence;
            continue;
        }
        // A send that fails because the session was stopped is no failure of the session.
        if (self->m_isStreaming && !session.isCancelled())
            self->recordTransportFailure(QStringLiteral("Realtime send failed: ") + *failure);
        break;
    }
    // If the marker names another drain, clearing it would let a second one start beside that
    // drain.
    if (!self || self->m_outboundDrainTask != drain)
        co_return;
    // Reset first, because startOutboundDrainIfNeeded() does nothing while the marker is set.
    self->m_outboundDrainTask.reset();
    if (self->m_transportFailure)
        self->m_outboundEvents.clear();
    else
        self->startOutboundDrainIfNeeded();
}

QCoro::Task<void> RealtimeTranscriptionClient::sendEncodedEvent(QString text, quint64 timeoutMilliseconds)
{
    if (!m_ws)
        throw HttpTransferError(HttpTransferError::Case::network, HttpTransferError::Condition::connectionLost);
    // The operation holds its own copies of `m_ws` and the text and never touches the client, as
    // it may run on after the deadline.
    std::function<QCoro::Task<void>()> operation = [socket = m_ws, text] {
        return socket->send(HostedSocketMessage::text(text));
    };
    QCoro::Task<void> sending = runOutboundOperationWithDeadline(timeoutMilliseconds, std::move(operation),
                                                                 millisecondClock(), millisecondSleep(), m_session.token());
    co_await std::move(sending);
}

std::function<quint64()> RealtimeTranscriptionClient::millisecondClock() const
{
    // Captures the scheduler by reference and not the client, so the scheduler must outlive the
    // returned function.
    return [&scheduler = m_scheduler] {
        return quint64(std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.clock().now()).count());
    };
}

std::function<QCoro::Task<void>(quint64)> RealtimeTranscriptionClient::millisecondSleep() const
{
    return [&scheduler = m_scheduler](quint64 milliseconds) { return scheduler.sleep(std::chrono::milliseconds(milliseconds)); };
}

// Waits for the operation by polling its state, and throws its own exception, a cancellation or
// RealtimeSendTimeout. The result is looked at first, so a send that has finished wins over a
// cancellation or a deadline noticed in the same round.
QCoro::Task<void> RealtimeTranscriptionClient::runOutboundOperationWithDeadline(
    quint64 timeoutMilliseconds, std::function<QCoro::Task<void>()> operation, std::function<quint64()> nowMilliseconds,
    std::function<QCoro::Task<void>(quint64)> sleepMilliseconds, CancellationToken cancellation)
{
    // Shared, because the operation can outlive this coroutine and still has to store its outcome
    // somewhere.
    const auto state = std::make_shared<RealtimeOutboundOperationState>();
    // Runs on by itself; a send past its deadline may still complete on the socket, unheeded.
    const SharedTask<void> running(recordOutcome(state, std::move(operation)));
    const quint64 start = nowMilliseconds();
    // Saturates, so a very large timeout means no practical deadline instead of one already past.
    const quint64 deadline = timeoutMilliseconds > std::numeric_limits<quint64>::max() - start
                                 ? std::numeric_limits<quint64>::max()
                                 : start + timeoutMilliseconds;
    while (true) {
        if (state->result) {
            if (*state->result)
                std::rethrow_exception(*state->result);
            co_return;
        }
        cancellation.throwIfCancelled();
        const quint64 now = nowMilliseconds();
        if (now >= deadline)
            throw RealtimeSendTimeout();
        try {
            // Bounds how late a result or a cancellation is noticed to about 10 ms, and less near
            // the deadline: with 3 ms left it sleeps 3.
            QCoro::Task<void> sleeping = sleepMilliseconds(std::min(deadline - now, kDeadlinePollMilliseconds));
            co_await std::move(sleeping);
        } catch (const std::exception &) {
            // An interrupted sleep only means looking again sooner.
        }
    }
}

// Only the first failure is kept, as later ones are often its consequences. Streaming is not ended
// here; the other methods test m_transportFailure themselves.
void RealtimeTranscriptionClient::recordTransportFailure(const QString &message)
{
    if (m_transportFailure)
        return;
    // Sanitized before it is stored, because the same text goes to the log and into the finish
    // result.
    const QString redacted = NativeErrorSanitizer::sanitize(message);
    m_transportFailure = redacted;
    m_error = redacted;
    NativeAppLog::write(QStringLiteral("realtime transport failure: ") + redacted, m_homePath);
    // Emitted last, so a listener finds both fields already set.
    Q_EMIT changed();
}
