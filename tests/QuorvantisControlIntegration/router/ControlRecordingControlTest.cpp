// SPDX-License-Identifier: GPL-3.0-or-later
// A start or a cancel through the server's entry is answered once the driver has answered the
// session: the answer tells what the driver did, and the recorder does not change after it.
#include <tests/QuorvantisControlIntegration/ControlRouterFixture.h>

#include <tests/support/EventLoop.h>

namespace {

using Member = FakeSessionDriver::Member;

SharedTask<ControlResponse> request(ControlRouterFixture &fixture, const QString &operation)
{
    return SharedTask<ControlResponse>(
        fixture.router.handleAwaitingCompletion({ .version = 1, .id = "t", .operation = operation, .parameters = {} }));
}

ControlValue phaseOf(const ControlResponse &response)
{
    return response.result && response.result->object() ? response.result->object()->value("phase") : ControlValue();
}

}

TEST(ControlRecordingControl, AStartIsAnsweredWithTheDriversVerdictOnIt)
{
    const QString noRecognizer = u"Choose an installed whisper.cpp whisper-cli executable in Settings."_s;
    ControlRouterFixture begun;
    const ControlResponse started = waitFor(request(begun, u"recording.start"_s).future());
    EXPECT_TRUE(started.ok);
    EXPECT_EQ(phaseOf(started), ControlValue("starting"));
    EXPECT_EQ(begun.callsOf(Member::start), 1);

    ControlRouterFixture refused;
    refused.driver->answer(Member::start).failure = noRecognizer;
    const ControlResponse refusal = waitFor(request(refused, u"recording.start"_s).future());
    EXPECT_EQ(refusal.error, ControlFailure(ControlCode::unavailable, noRecognizer));
    EXPECT_EQ(refused.session->snapshot().phase, RecordingPhase::ready);
    EXPECT_EQ(refused.session->errorMessage(), noRecognizer);
}

TEST(ControlRecordingControl, ACancelIsAnsweredOnceTheDriverHasDiscardedTheCapture)
{
    ControlRouterFixture fixture;
    ASSERT_TRUE(waitFor(request(fixture, u"recording.start"_s).future()).ok);
    fixture.driver->answer(Member::discard).holds = true;

    const SharedTask<ControlResponse> cancelling = request(fixture, u"recording.cancel"_s);
    ASSERT_TRUE(runUntil([&] { return fixture.driver->heldCalls(Member::discard) == 1; }));
    EXPECT_FALSE(cancelling.isFinished());
    fixture.driver->release(Member::discard);

    const ControlResponse cancelled = waitFor(cancelling.future());
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(phaseOf(cancelled), ControlValue("ready"));
}

// A driver that takes longer than the limit does not hold the client: the answer goes out with the
// recorder as it stands.
TEST(ControlRecordingControl, AStartTheDriverHoldsIsAnsweredAtTheLimit)
{
    ControlRouterFixture fixture;
    fixture.driver->answer(Member::start).holds = true;

    const SharedTask<ControlResponse> starting = request(fixture, u"recording.start"_s);
    ASSERT_TRUE(runUntil([&] { return fixture.driver->heldCalls(Member::start) == 1; }));
    fixture.scheduler.advance(ControlRouter::recordingControlLimit - std::chrono::milliseconds(1));
    EXPECT_FALSE(starting.isFinished());
    fixture.scheduler.advance(std::chrono::milliseconds(1));

    const ControlResponse answered = waitFor(starting.future());
    EXPECT_TRUE(answered.ok);
    EXPECT_EQ(phaseOf(answered), ControlValue("starting"));
    fixture.driver->release(Member::start);
}
