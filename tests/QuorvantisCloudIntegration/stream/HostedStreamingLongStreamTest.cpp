// SPDX-License-Identifier: GPL-3.0-or-later
// A stream that outlives three access tokens: the real controller signed in to the hosted double,
// whose broker issues 61-second tokens, the credential sources the application gives the session,
// and the double's stream confirming each renewal.
#include "HostedStreamingSessionAccess.h"

#include <QuorvantisCloudIntegration/connection/HostedCredentialProviders.h>
#include <QuorvantisCloudIntegration/stream/HostedStreamingSession.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>

#include <tests/QuorvantisCloudIntegration/connection/CloudSignInFixture.h>
#include <tests/QuorvantisCloudIntegration/connection/RealDateScheduler.h>
#include <tests/support/HostedStreamingParts.h>

namespace hosted_streaming_long_stream_test {

using namespace std::chrono_literals;
using Stream = HostedStreamingSessionAccess;

class HostedStreamingLongStreamTest : public CloudSignInFixture {
protected:
    HostedStreamingLongStreamTest()
    {
        remake([this](CloudConnectionController::Configuration &made) { made.scheduler = &realDate; });
        hosted.broker.knobs.tokenLifetime = 61s;
    }
    ~HostedStreamingLongStreamTest() override
    {
        if (session) {
            session->cancel();
            runUntil([&] {
                scheduler.runPending();
                return !Stream::hasRunningTask(*session);
            });
        }
    }

    void start()
    {
        const HostedCredentialProviders credentials = hostedCredentialProviders(*controller, hosted.apiBase(), work);
        HostedStreamingSession::Parts parts = hostedStreamingParts(
            realDate, APIBase(hosted.apiBase()), QStringLiteral("1d6f5c0e-2b7a-4c39-9d1e-5a4b3c2d1e0f"), credentials.tokenProvider);
        parts.transport = transport.get();
        parts.backgroundWork = work;
        parts.renewalTokenProvider = [this, renew = credentials.renewalTokenProvider](QString token) {
            ++renewalsAsked;
            return renew(std::move(token));
        };
        session = HostedStreamingSession::create(std::move(parts));
    }

    // Half a second of audio that the double has received, on a clock moved by `elapsed`.
    void sendAudio(std::chrono::milliseconds elapsed)
    {
        session->appendPCM(QByteArray(24'000, char(sent / 24'000)));
        sent += 24'000;
        scheduler.advance(elapsed);
        if (!runUntil([&] {
                scheduler.runPending();
                return !hosted.stream.sessions().empty() && hosted.stream.sessions().front().audioBytes >= sent;
            }, 10s))
            throw std::runtime_error("the audio did not arrive");
    }

    RealDateScheduler realDate {scheduler};
    std::shared_ptr<ProductWorkTracker> work = std::make_shared<ProductWorkTracker>();
    std::unique_ptr<CloudHTTPSession> transport = CloudHTTP::session(scheduler, {TestCertificates::shared().authority});
    std::shared_ptr<HostedStreamingSession> session;
    qint64 sent = 0;
    // On the scheduler's thread, where the session asks for its credentials.
    int renewalsAsked = 0;
};

TEST_F(HostedStreamingLongStreamTest, ThreeRenewalsInTurnWhileTheAudioFlowsThenTheFinal)
{
    hosted.stream.script.finalText = QStringLiteral("a recording that outlived three tokens");
    // Long enough for audio to go out between an authorize and its confirmation.
    hosted.stream.script.renewalDelay = 500ms;
    const CloudTokens signIn = signedIn();
    start();

    QStringList confirmed;
    for (int renewal = 0; renewal < 3; ++renewal) {
        SCOPED_TRACE(renewal);
        // A tenth of a second per half second of audio until the renewal asks for its credential,
        // which comes over the network in real time, while the session's clock stands.
        for (int step = 0; step < 600 && renewalsAsked == renewal; ++step)
            sendAudio(100ms);
        ASSERT_TRUE(runUntil([&] {
            scheduler.runPending();
            return Stream::authorizationExpected(*session) || Stream::hasOutcome(*session);
        }, 10s));
        ASSERT_TRUE(Stream::authorizationExpected(*session));
        sendAudio(0ms);
        EXPECT_TRUE(Stream::authorizationExpected(*session)) << "the audio waited for the confirmation";
        ASSERT_TRUE(runUntil([&] {
            scheduler.runPending();
            return !Stream::authorizationExpected(*session) || Stream::hasOutcome(*session);
        }, 10s));
        ASSERT_FALSE(Stream::hasOutcome(*session));
        confirmed.append(Stream::authorizedToken(*session).value_or(QString()));
    }

    session->inputEnded();
    const SharedTask<RecordingProviderResult> finished(session->finish(RecordingTranscriptionRequest {
        QStringLiteral("1d6f5c0e-2b7a-4c39-9d1e-5a4b3c2d1e0f"), QUrl::fromLocalFile(QStringLiteral("/tmp/long.wav")),
        std::chrono::duration<double>(double(sent) / 48'000), QStringLiteral("en")}));
    ASSERT_TRUE(runUntil([&] {
        scheduler.runPending();
        return finished.isFinished();
    }, 10s));
    const CloudOutcome<RecordingProviderResult> outcome = cloudOutcomeOf(finished);
    ASSERT_TRUE(outcome.value) << outcome.productError();
    EXPECT_EQ(outcome.value->rawText, hosted.stream.script.finalText);

    const HostedStreamRecord &stream = hosted.stream.sessions().front();
    EXPECT_EQ(stream.audioBytes, sent);
    QStringList authorizeTokens;
    for (const QJsonObject &message : stream.messages(QStringLiteral("session.authorize")))
        authorizeTokens.append(message.value(QStringLiteral("accessToken")).toString());
    EXPECT_EQ(authorizeTokens, confirmed);
    EXPECT_EQ(QSet<QString>(confirmed.cbegin(), confirmed.cend()).size(), 3) << "a token was sent twice";
    for (const QString &token : std::as_const(confirmed)) {
        EXPECT_NE(token, signIn.accessToken);
        EXPECT_EQ(hosted.broker.access(token.toLatin1()), HostedBroker::Access::valid);
    }
    // Audio went out after each authorize, before its confirmation came back.
    const QStringList kinds = stream.kinds();
    for (qsizetype at = kinds.indexOf("session.authorize"); at >= 0; at = kinds.indexOf("session.authorize", at + 1))
        EXPECT_EQ(kinds.value(at + 1), QStringLiteral("<binary>"));
    EXPECT_TRUE(runUntil([&] {
        scheduler.runPending();
        return work->isIdle();
    }));
}

} // namespace hosted_streaming_long_stream_test
