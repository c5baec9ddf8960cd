// SPDX-License-Identifier: GPL-3.0-or-later
// A session goes with its last owner: its own tasks never keep it, its stream or its work ticket
// alive, whether it was streaming or still waiting for its credential.
#include "HostedStreamingDoubleFixture.h"

namespace {

class HostedStreamingLifetimeTest : public HostedStreamingDoubleFixture {
protected:
    void SetUp() override
    {
        HostedStreamingDoubleFixture::SetUp();
        tracker = std::make_shared<ProductWorkTracker>();
    }

    // Drops the test's handle, the last one, and answers whether the session went with it.
    bool drop(std::shared_ptr<HostedStreamingSession> &session)
    {
        release(session);
        const std::weak_ptr<HostedStreamingSession> weak = session;
        session.reset();
        return weak.expired();
    }
};

TEST_F(HostedStreamingLifetimeTest, ASessionDroppedWhileStreamingClosesItsStreamAndGivesBackItsTicket)
{
    auto session = streamingSession();
    session->appendPCM(QByteArray(48'000, '\x01'));
    ASSERT_TRUE(settle([&] { return hosted.stream.sessions().size() == 1 && hosted.stream.sessions()[0].audioBytes == 48'000; }));
    ASSERT_FALSE(tracker->isIdle());

    EXPECT_TRUE(drop(session));
    EXPECT_TRUE(settle([&] { return hosted.stream.sessions()[0].closed && tracker->isIdle(); }));
    EXPECT_EQ(hosted.stream.sessions()[0].count("input.finish"), 0);
}

TEST_F(HostedStreamingLifetimeTest, ASessionDroppedWhileItsCredentialIsAwaitedNeverOpensAStream)
{
    holdCredential();
    auto session = streamingSession();
    drain();
    ASSERT_FALSE(tracker->isIdle());

    EXPECT_TRUE(drop(session));
    heldCredential->addResult(credential);
    heldCredential->finish();
    EXPECT_TRUE(settle([&] { return tracker->isIdle(); }));
    // Long past the start deadline: nothing of the session was left to connect.
    scheduler.advance(HostedStreamingSession::kStartTimeout * 2);
    drain();
    EXPECT_TRUE(hosted.stream.sessions().empty());
}

} // namespace
