// SPDX-License-Identifier: GPL-3.0-or-later
// Commits, their settlement and the finish of a session.
#include "RealtimeTranscriptionClient.h"

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisLib/diagnostics/RecordingPipelineTrace.h>

#include <algorithm>
#include <limits>

namespace {

// Commits buffered audio and waits for the last commit to settle. finish() launches
// commitInput("final"), polls settlementResolution() until it stops waiting or the time is up,
// then stops the session and returns the text. commitInput() registers each commit with
// m_settlementTracker, queues the commit event behind the audio already queued and waits until the
// drain reports its sequence as sent. The two uncommitted byte counters tie this to the send side:
// queueAudio() raises them, commitInput() zeroes them.
constexpr quint64 kSendPollMilliseconds = 5;
constexpr quint64 kSettlementPollMilliseconds = 10;

} // namespace

bool RealtimeTranscriptionClient::shouldManuallyCommit(qint64 uncommittedAudioBytes)
{
    return uncommittedAudioBytes >= kCommitUnitBytes;
}

// True means the commit event was sent, or that an earlier commit was marked final; it says
// nothing about the transcription. Cancelling ends only the wait at the end: a commit that is
// already queued stays queued.
QCoro::Task<bool> RealtimeTranscriptionClient::commitInput(QString reason, CancellationToken cancellation)
{
    if (!m_isStreaming || !m_ws || m_transportFailure)
        co_return false;
    // Held-back audio has to reach the queue and the counters before they are read below, or a
    // final commit could look empty.
    flushPendingAudio();
    const bool isFinal = reason == QLatin1String("final");
    const qint64 real = m_uncommittedRealAudioBytes;
    qint64 padding = 0;
    if (isFinal && real == 0) {
        // Nothing captured since the last commit: that commit ends the session.
        if (!m_settlementTracker.markLatestCommitFinal())
            co_return false;
        // The item is logged as "pending" while the tracker has no ID for it.
        logFinishStage(QStringLiteral("final_commit_reused"),
                       QStringLiteral("item_id=") + m_settlementTracker.finalItemID().value_or(QStringLiteral("pending")));
        co_return true;
    }
    if (isFinal) {
        // Fills a short final commit up to one unit: with 100 bytes missing the padding is 100,
        // and with a full unit or more it is 0.
        padding = std::max<qint64>(0, kCommitUnitBytes - real);
        if (padding > 0)
            queueAudio(QByteArray(padding, '\0'), false);
    } else if (!shouldManuallyCommit(m_uncommittedAudioBytes)) {
        // The counters are left alone here, so these bytes count towards a later commit.
        co_return false;
    }

    const qint64 committed = m_uncommittedAudioBytes;
    // Zeroed before the first suspension, so audio that arrives while this commit is being sent
    // counts towards the next one.
    m_uncommittedAudioBytes = 0;
    m_uncommittedRealAudioBytes = 0;
    const qint64 sequence = m_settlementTracker.queueCommit(isFinal);
    NativeAppLog::write(QStringLiteral("realtime commit queued reason=%1 sequence=%2 real_bytes=%3 padding_bytes=%4 "
                                       "committed_bytes=%5")
                            .arg(reason)
                            .arg(sequence)
                            .arg(real)
                            .arg(padding)
                            .arg(committed),
                        m_homePath);
    if (isFinal)
        logFinishStage(QStringLiteral("final_commit_queued"), QString());
    // The drain takes events from the front, so the audio belonging to this commit goes out before
    // the commit event.
    const std::optional<qint64> outbound = enqueueOutboundPayload(
        RealtimeOutboundPayload::event(serialised({{QStringLiteral("type"), QStringLiteral("input_audio_buffer.commit")}})));
    // A refused commit stays in the tracker without an item; the queue recorded the failure.
    if (!outbound)
        co_return false;
    QCoro::Task<bool> waiting = waitForOutboundSequence(QPointer(this), *outbound, cancellation);
    co_return co_await std::move(waiting);
}

// Polls the sequence that drainOutboundEvents() publishes after each successful send. Sequences
// rise and are sent in order, so a wait for 7 is also met by 9. The client may be destroyed during
// a sleep, which is why `self` is tested again on every round.
QCoro::Task<bool> RealtimeTranscriptionClient::waitForOutboundSequence(QPointer<RealtimeTranscriptionClient> self,
                                                                       qint64 sequence, CancellationToken cancellation)
{
    while (self && self->m_isStreaming && !self->m_transportFailure && !cancellation.isCancelled()) {
        if (self->m_completedOutboundSequence && *self->m_completedOutboundSequence >= sequence)
            co_return true;
        try {
            QCoro::Task<void> sleeping = self->m_scheduler.sleep(std::chrono::milliseconds(kSendPollMilliseconds));
            co_await std::move(sleeping);
        } catch (const std::exception &) {
            // Looking again is all a failed sleep changes.
        }
    }
    co_return false;
}

void RealtimeTranscriptionClient::logFinishStage(const QString &stage, const QString &detail) const
{
    // finish() sets both values; without either of them the stage is not logged.
    if (!m_finishPipelineID || !m_finishPipelineStartedUptimeMilliseconds)
        return;
    NativeAppLog::write(RecordingPipelineTrace(*m_finishPipelineID, *m_finishPipelineStartedUptimeMilliseconds).message(stage, detail),
                        m_homePath);
}

// The order of the checks matters. A transport failure comes before the tracker so that it ends
// the wait at once. Uncommitted captured audio comes before it too: finish() may ask before its
// launched commit has run, and earlier commits that have settled must not pass for the end of the
// session.
RealtimeCommitSettlementResolution RealtimeTranscriptionClient::settlementResolution() const
{
    if (!m_isStreaming)
        return RealtimeCommitSettlementResolution::waiting;
    if (m_transportFailure)
        return RealtimeCommitSettlementResolution::failed;
    // Audio captured after the last commit is not in any item yet.
    if (m_uncommittedRealAudioBytes != 0)
        return RealtimeCommitSettlementResolution::waiting;
    return m_settlementTracker.resolution();
}

// Ends as soon as the resolution is settled or failed, and gives back `waiting` when the time runs
// out. The resolution is asked once even with a timeout of 0. Clock, sleep and resolution are
// passed in, so the loop itself touches no client.
QCoro::Task<RealtimeTranscriptionClient::SettlementWait> RealtimeTranscriptionClient::waitForSettlementWhileCommitRuns(
    quint64 timeoutMilliseconds, std::function<void()> beginCommit,
    std::function<RealtimeCommitSettlementResolution()> resolution, std::function<quint64()> nowMilliseconds,
    std::function<QCoro::Task<void>(quint64)> sleepMilliseconds)
{
    beginCommit();
    const quint64 start = nowMilliseconds();
    // Saturates instead of wrapping: a start of 1000 and a timeout of 5000 give 6000, while the
    // largest timeout would wrap to 999 and end the wait immediately.
    const quint64 deadline = timeoutMilliseconds > std::numeric_limits<quint64>::max() - start
                                 ? std::numeric_limits<quint64>::max()
                                 : start + timeoutMilliseconds;
    quint64 lastCheck = start;
    RealtimeCommitSettlementResolution reached = resolution();
    while (reached == RealtimeCommitSettlementResolution::waiting) {
        const quint64 now = nowMilliseconds();
        if (now >= deadline)
            break;
        try {
            // The last sleep is cut to the time left: with 4 ms to go it lasts 4, not 10.
            QCoro::Task<void> sleeping = sleepMilliseconds(std::min(deadline - now, kSettlementPollMilliseconds));
            co_await std::move(sleeping);
        } catch (const std::exception &) {
            // Looking again is all a failed sleep changes.
        }
        // Asked again after every sleep and before the deadline is tested, so a settlement during
        // the last interval still counts.
        lastCheck = nowMilliseconds();
        reached = resolution();
    }
    // The subtraction is unsigned; a clock that went backwards yields 0 rather than a huge wait.
    co_return SettlementWait{reached, lastCheck >= start ? lastCheck - start : 0};
}

QCoro::Task<RealtimeFinishResult> RealtimeTranscriptionClient::finish(quint64 timeoutMilliseconds,
                                                                      std::optional<QString> pipelineID,
                                                                      std::optional<quint64> pipelineStartedUptimeMilliseconds)
{
    // A session that is no longer streaming has nothing to wait for, so its text is reported as
    // settled.
    if (!m_isStreaming)
        co_return RealtimeFinishResult{m_accumulatedText, true, m_error};
    m_finishPipelineID = std::move(pipelineID);
    m_finishPipelineStartedUptimeMilliseconds = pipelineStartedUptimeMilliseconds;

    const QPointer self(this);
    CancellationSource finalCommit;
    std::function<void()> beginCommit = [self, token = finalCommit.token()] {
        launch(self.data(), [self, token]() -> QCoro::Task<void> {
            if (!self)
                co_return;
            QCoro::Task<bool> committing = self->commitInput(QStringLiteral("final"), token);
            co_await std::move(committing);
        });
    };
    std::function<RealtimeCommitSettlementResolution()> resolution = [self] {
        return self ? self->settlementResolution() : RealtimeCommitSettlementResolution::waiting;
    };
    QCoro::Task<SettlementWait> waiting = waitForSettlementWhileCommitRuns(
        timeoutMilliseconds, std::move(beginCommit), std::move(resolution), millisecondClock(), millisecondSleep());
    const SettlementWait outcome = co_await std::move(waiting);
    // Ends the launched commitInput() if it is still polling for its send.
    finalCommit.cancel();
    // An owner that let the client go meanwhile has no use for a result.
    if (!self)
        co_return RealtimeFinishResult{};

    // Both `failed` and a `waiting` left by the timeout count as unsettled; the text is returned
    // all the same, with the flag telling them apart from a settled result.
    const bool settled = outcome.resolution == RealtimeCommitSettlementResolution::settled;
    logFinishStage(settled ? QStringLiteral("final_transcription_settled") : QStringLiteral("final_transcription_fallback"),
                   QStringLiteral("wait_ms=%1 resolution=%2").arg(outcome.waitedMilliseconds).arg(toString(outcome.resolution)));
    const QString text = stop();
    co_return RealtimeFinishResult{text, settled, m_error};
}
