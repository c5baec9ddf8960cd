// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisCloudIntegration/stream/HostedStreamingSession.h>

#include <vector>

// What tests and benchmarks read and set of a session's private state; its only friend.
struct HostedStreamingSessionAccess {
    static std::vector<qsizetype> pendingChunkSizes(HostedStreamingSession &session)
    {
        const HostedStreamingSession::Lock locked(session.m_lock);
        std::vector<qsizetype> sizes;
        for (const QByteArray &chunk : session.m_pending)
            sizes.push_back(chunk.size());
        return sizes;
    }
    static qsizetype pendingBytes(HostedStreamingSession &session)
    {
        const HostedStreamingSession::Lock locked(session.m_lock);
        return session.m_pendingBytes;
    }
    static bool hasOutcome(HostedStreamingSession &session)
    {
        const HostedStreamingSession::Lock locked(session.m_lock);
        return session.m_outcome.has_value();
    }
    static bool inputFinished(HostedStreamingSession &session)
    {
        const HostedStreamingSession::Lock locked(session.m_lock);
        return session.m_inputFinished;
    }
    // As the service's ready would set them.
    static void setReady(HostedStreamingSession &session, std::optional<qint64> maximumAudioBytes = std::nullopt)
    {
        const HostedStreamingSession::Lock locked(session.m_lock);
        session.m_ready = true;
        session.m_maximumAudioBytes = maximumAudioBytes;
    }
    // Takes every queued chunk as a sender would, counting them as sent.
    static std::vector<QByteArray> takePending(HostedStreamingSession &session)
    {
        const HostedStreamingSession::Lock locked(session.m_lock);
        std::vector<QByteArray> taken(session.m_pending.begin(), session.m_pending.end());
        session.m_pending.clear();
        session.m_sentBytes += session.m_pendingBytes;
        session.m_pendingBytes = 0;
        return taken;
    }
    static bool offerSavedChunk(HostedStreamingSession &session, const QByteArray &chunk)
    {
        return session.offerSavedChunk(chunk);
    }
    static RecordingTranscriptionRequest savedAudioRequest(const HostedStreamingSession &session, const QUrl &url,
                                                           qint64 payloadBytes)
    {
        return session.savedAudioRequest(url, payloadBytes);
    }
    static void queueSavedAudio(HostedStreamingSession &session, const QUrl &url, const RetainedTranscriptionAudio &fingerprint)
    {
        session.queueSavedAudio(url, fingerprint, CancellationToken());
    }
    // As the downlink would end the session.
    static void complete(HostedStreamingSession &session, HostedStreamingSession::Outcome outcome,
                         const LiveTranscriptionState &state = LiveTranscriptionState::unavailable())
    {
        session.complete(std::move(outcome), state);
    }
    static std::optional<qint64> maximumAudioBytes(HostedStreamingSession &session)
    {
        const HostedStreamingSession::Lock locked(session.m_lock);
        return session.m_maximumAudioBytes;
    }
    static qint64 acknowledgedBytes(HostedStreamingSession &session)
    {
        const HostedStreamingSession::Lock locked(session.m_lock);
        return session.m_acknowledgedBytes;
    }
    // As a renewal would leave it once session.authorize went out with `token`.
    static void expectAuthorization(HostedStreamingSession &session, const QString &token)
    {
        const HostedStreamingSession::Lock locked(session.m_lock);
        session.m_authorizationExpected = true;
        session.m_pendingAuthorizationToken = token;
    }
    static std::optional<QString> authorizedToken(HostedStreamingSession &session)
    {
        const HostedStreamingSession::Lock locked(session.m_lock);
        return session.m_authorizedToken;
    }
    static bool authorizationExpected(HostedStreamingSession &session)
    {
        const HostedStreamingSession::Lock locked(session.m_lock);
        return session.m_authorizationExpected || session.m_pendingAuthorizationToken;
    }
    // Applies `event` as the connection would, on the scheduler's thread, between two receives.
    static void handle(HostedStreamingSession &session, const QJsonObject &event) { session.handle(event); }
    // The connection's own flag: read only once the connection has ended or waits.
    static bool negotiationRequired(HostedStreamingSession &session) { return session.m_negotiationRequired; }
    static HostedSenderSignal &signal(HostedStreamingSession &session) { return *session.m_signal; }
    static bool hasSocket(HostedStreamingSession &session)
    {
        const HostedStreamingSession::Lock locked(session.m_lock);
        return session.m_socket != nullptr;
    }
    // Whether the connection, the sender, a renewal or a deadline is still running; the scheduler's thread only.
    static bool hasRunningTask(HostedStreamingSession &session)
    {
        std::shared_ptr<HostedSessionTask> tasks[5];
        {
            const HostedStreamingSession::Lock locked(session.m_lock);
            tasks[0] = session.m_connectionTask;
            tasks[1] = session.m_senderTask;
            tasks[2] = session.m_deadlineTask;
            tasks[3] = session.m_refreshTask;
            tasks[4] = session.m_authorizationDeadline;
        }
        for (const auto &task : tasks) {
            if (task && task->isRunning())
                return true;
        }
        return false;
    }
};
