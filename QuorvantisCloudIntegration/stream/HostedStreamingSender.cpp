// SPDX-License-Identifier: GPL-3.0-or-later
// The stream's one writer of audio: queued chunks go out within the service's window, then
// input.finish once the input has ended and the queue is empty.
#include "HostedStreamingSession.h"

#include <QuorvantisFoundation/Clock.h>

namespace {

// What the sender does next, decided under the lock.
enum class SenderStep { wait, end, audio, finish };

} // namespace

QCoro::Task<void> HostedStreamingSession::sendLoop(std::shared_ptr<HostedSocket> socket, CancellationToken cancellation)
{
    for (;;) {
        QCoro::Task<bool> waking = m_signal->next();
        const bool woken = co_await waking;
        if (!woken || cancellation.isCancelled())
            co_return;

        // Each send is awaited before the next decision; a wake-up meanwhile gives one more pass.
        for (;;) {
            SenderStep step = SenderStep::wait;
            QByteArray chunk;
            {
                const Lock locked(m_lock);
                if (m_outcome) {
                    step = SenderStep::end;
                } else if (!m_ready) {
                    step = SenderStep::wait;
                } else if (!m_pending.empty()) {
                    // In flight is what was sent and not yet acknowledged; a full window waits for
                    // an acknowledgement.
                    const qsizetype size = m_pending.front().size();
                    if (m_sentBytes - m_acknowledgedBytes + size <= m_maxInFlightBytes) {
                        chunk = std::move(m_pending.front());
                        m_pending.pop_front();
                        m_pendingBytes -= size;
                        m_sentBytes += size;
                        step = SenderStep::audio;
                    }
                } else if (m_inputFinished && !m_finishSent) {
                    m_finishSent = true;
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
                fail(QStringLiteral("The hosted audio upload was interrupted. Your captured audio remains on this computer."));
                co_return;
            }
            if (step == SenderStep::finish) {
                std::optional<quint64> inputEndedAt;
                {
                    const Lock locked(m_lock);
                    inputEndedAt = m_inputEndedAt;
                }
                if (inputEndedAt && m_parts.onTiming)
                    m_parts.onTiming(HostedTranscriptionTiming::since(HostedTranscriptionTiming::Phase::inputFinishSent,
                                                                      *inputEndedAt, uptimeNanoseconds()));
            }
        }
    }
}
