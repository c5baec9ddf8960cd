// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedStreamingSessionAccess.h"

#include <QuorvantisCloudIntegration/stream/HostedStreamingSession.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeHostedSocket.h>
#include <tests/support/HostedStreamingParts.h>
#include <tests/support/FakeScheduler.h>

#include <QPromise>

#include <functional>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

inline const QString kHostedStreamingCaptureID = QStringLiteral("5b0f0d4e-8f5e-4d52-9a4f-1b1cf3f0a001");

// The credential, at once or once the test releases it, or the failure.
inline QCoro::Task<HostedAccessCredential> hostedStreamingCredential(std::optional<QFuture<HostedAccessCredential>> held,
                                                                     HostedAccessCredential credential,
                                                                     std::exception_ptr failure)
{
    if (failure)
        std::rethrow_exception(failure);
    if (held) {
        const SharedTask<HostedAccessCredential> released(*held);
        HostedAccessCredential given = co_await released;
        co_return given;
    }
    co_return credential;
}

// Sessions on virtual time and fake sockets, with their state reports recorded. Every session made
// is cancelled and run to its end after the test.
class HostedStreamingFixture : public ::testing::Test {
protected:
    FakeScheduler scheduler;
    FakeHostedSockets sockets;
    std::shared_ptr<ProductWorkTracker> tracker;
    HostedAccessCredential credential{QStringLiteral("access-token"), ReferenceDate{1e9}, std::nullopt};
    // While set, the token provider waits for it.
    std::shared_ptr<QPromise<HostedAccessCredential>> heldCredential;
    // When set, the token provider throws it.
    std::exception_ptr credentialFailure;
    std::chrono::nanoseconds finishTimeout = std::chrono::seconds(45);

    std::vector<LiveTranscriptionState> reportedStates()
    {
        const std::lock_guard lock(m_statesMutex);
        return m_states;
    }

    void holdCredential()
    {
        heldCredential = std::make_shared<QPromise<HostedAccessCredential>>();
        heldCredential->start();
    }

    // A session with the fixture's parts, changed by `adjust` when given.
    std::shared_ptr<HostedStreamingSession> makeSession(const std::function<void(HostedStreamingSession::Parts &)> &adjust = {})
    {
        HostedStreamingSession::Parts parts =
            hostedStreamingParts(scheduler, APIBase(QStringLiteral("https://api.example.test/v1/")), kHostedStreamingCaptureID, [this] {
                std::optional<QFuture<HostedAccessCredential>> held;
                if (heldCredential)
                    held = heldCredential->future();
                return hostedStreamingCredential(held, credential, credentialFailure);
            });
        parts.socketFactory = sockets.factory();
        parts.onTranscriptionState = [this](const LiveTranscriptionState &state) {
            const std::lock_guard lock(m_statesMutex);
            m_states.push_back(state);
            if (onState)
                onState(state);
        };
        parts.finishTimeout = finishTimeout;
        parts.backgroundWork = tracker;
        if (adjust)
            adjust(parts);
        auto session = HostedStreamingSession::create(std::move(parts));
        m_sessions.push_back(session);
        return session;
    }

    // Lets go of the fixture's handle of `session`, so that the test's is the last one.
    void release(const std::shared_ptr<HostedStreamingSession> &session)
    {
        std::erase(m_sessions, session);
    }

    // Runs posted work and the event loop until `predicate` holds.
    bool settle(const std::function<bool()> &predicate)
    {
        return runUntil([&] {
            scheduler.runPending();
            return predicate();
        });
    }

    // Runs posted work a few rounds deep: what a wake-up of the sender sets going, and the sends a
    // fake socket completes at once.
    void drain()
    {
        for (int round = 0; round < 3; ++round) {
            scheduler.runPending();
            deliverPostedEvents();
        }
    }

    // The sizes of the audio frames the newest socket sent, in order.
    std::vector<qsizetype> sentAudio()
    {
        std::vector<qsizetype> sizes;
        for (const HostedSocketMessage &message : sockets.last().sent) {
            if (message.kind == HostedSocketMessage::Kind::binary)
                sizes.push_back(message.data.size());
        }
        return sizes;
    }

    // The session with its socket registered and resumed.
    std::shared_ptr<HostedStreamingSession> connectedSession()
    {
        auto session = makeSession();
        EXPECT_TRUE(settle([&] { return HostedStreamingSessionAccess::hasSocket(*session); }));
        return session;
    }

    static RecordingTranscriptionRequest finishRequest(const QString &captureID = kHostedStreamingCaptureID)
    {
        return {captureID, QUrl::fromLocalFile(QStringLiteral("/tmp/capture.wav")), std::chrono::duration<double>(1), QStringLiteral("en")};
    }

    static SharedTask<RecordingProviderResult> finishing(HostedStreamingSession &session,
                                                         RecordingTranscriptionRequest request = finishRequest(),
                                                         CancellationToken cancellation = {})
    {
        return SharedTask<RecordingProviderResult>(session.finish(std::move(request), std::move(cancellation)));
    }

    CloudOutcome<RecordingProviderResult> outcomeOf(const SharedTask<RecordingProviderResult> &task)
    {
        EXPECT_TRUE(settle([&] { return task.isFinished(); }));
        return cloudOutcomeOf(task);
    }

    void TearDown() override
    {
        for (const auto &session : m_sessions)
            session->cancel();
        heldCredential.reset();
        for (const auto &session : m_sessions)
            EXPECT_TRUE(settle([&] { return !HostedStreamingSessionAccess::hasRunningTask(*session); }));
    }

    // Called with each state as it is reported.
    std::function<void(const LiveTranscriptionState &)> onState;

private:
    std::mutex m_statesMutex;
    std::vector<LiveTranscriptionState> m_states;
    std::vector<std::shared_ptr<HostedStreamingSession>> m_sessions;
};
