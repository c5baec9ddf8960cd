// SPDX-License-Identifier: GPL-3.0-or-later
// The stream's one writer of audio: queued chunks go out within the service's window, then
// input.finish once the input has ended and the queue is empty.
#include "HostedStreamingSession.h"

#include <QuorvantisFoundation/Clock.h>

namespace {

// What the sender does next, decided under the lock.
enum class SenderStep { wait, end, audio, finish };

} // namespace

QCoro::Task<void> HostedStreamingSession::sendLoop(std::weak_ptr<HostedStreamingSession> weak,
                                                   std::shared_ptr<HostedSocket> socket,
                                                   std::shared_ptr<HostedSenderSignal> signal,
                                                   CancellationToken cancellation)
{
    for (;;) {
        QCoro::Task<bool> waking = signal->next();
        const bool woken = co_await waking;
        if (!woken || cancellation.isCancelled())
            co_return;

        // Each send is awaited before the next decision; a wake-up meanwhile gives one more pass.
        for (;;) {
            SenderStep step = SenderStep::wait;
            QByteArray chunk;
            {
                // Held for this decision only.
                const std::shared_ptr<HostedStreamingSession> session = weak.lock();
                if (!session)
                    co_return;
                const Lock locked(session->m_lock);
                if (session->m_outcome) {
                    step = SenderStep::end;
                } else if (!session->m_ready) {
                    step = SenderStep::wait;
                } else if (!session->m_pending.empty()) {
                    // In flight is what was sent and not yet acknowledged; a full window waits for
                    // an acknowledgement.
                    const qsizetype size = session->m_pending.front().size();
                    if (session->m_sentBytes - session->m_acknowledgedBytes + size <= session->m_maxInFlightBytes) {
                        chunk = std::move(session->m_pending.front());
                        session->m_pending.pop_front();
                        session->m_pendingBytes -= size;
                        session->m_sentBytes += size;
                        step = SenderStep::audio;
                    }
                } else if (session->m_inputFinished && !session->m_finishSent) {
                    session->m_finishSent = true;
                    step = SenderStep::finish;
                }
            }
            if (step == SenderStep::end)
                co_return;
            if (step == SenderStep::wait)
                break;

            try {
                if (step == SenderStep::audio) {
                    QCoro::Task<void> sending = socket->send(HostedSocketMessage::binary(std::move(chunk)));
                    co_await sending;
                } else {
                    QCoro::Task<void> sending = sendJSON(QJsonObject{{QStringLiteral("type"), QStringLiteral("input.finish")}}, socket);
                    co_await sending;
                }
            } catch (...) {
                if (const std::shared_ptr<HostedStreamingSession> session = weak.lock())
                    session->fail(QStringLiteral(
                        "The hosted audio upload was interrupted. Your captured audio remains on this computer."));
                co_return;
            }
            if (step == SenderStep::finish) {
                const std::shared_ptr<HostedStreamingSession> session = weak.lock();
                if (!session)
                    co_return;
                std::optional<quint64> inputEndedAt;
                {
                    const Lock locked(session->m_lock);
                    inputEndedAt = session->m_inputEndedAt;
                }
                if (inputEndedAt && session->m_parts.onTiming)
                    session->m_parts.onTiming(HostedTranscriptionTiming::since(
                        HostedTranscriptionTiming::Phase::inputFinishSent, *inputEndedAt, uptimeNanoseconds()));
            }
        }
    }
}
