// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedStreamingFixture.h"

#include <QuorvantisProduct/model/ProductError.h>

namespace {

// Exercises how a hosted streaming session ends, through finish(), cancel(), bad audio or a
// completion injected by the access helper. Each session keeps one outcome: the first completion
// settles it, waiting and later finish() calls receive it, and a failure also reports a live state
// while a cancellation does not. The tests observe the returned task, the reported states and the
// fake socket.
const RecordingProviderResult kHostedFinishTranscript{QStringLiteral("hello there"), std::nullopt};

// Wraps the message as an exception pointer, the form in which complete() takes a failure instead
// of a transcript.
std::exception_ptr hostedFinishFailure(const char *message)
{
    return std::make_exception_ptr(ProductError(QString::fromUtf8(message)));
}

class HostedStreamingFinishTest : public HostedStreamingFixture {};

// The recording is checked before anything changes: a mismatched request must neither mark the
// input as finished nor store an outcome, so the rightful finish can still follow.
TEST_F(HostedStreamingFinishTest, AnotherRecordingIsRefusedAndLeavesTheSessionAlone)
{
    const auto session = connectedSession();
    const auto outcome = outcomeOf(finishing(*session, finishRequest(QStringLiteral("another-capture"))));
    EXPECT_EQ(outcome.productError(), "The hosted response belongs to another recording.");
    EXPECT_FALSE(HostedStreamingSessionAccess::inputFinished(*session));
    EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session));
}

// The refusal goes to the second caller alone. The first task stays pending and still receives the
// transcript once the session completes.
TEST_F(HostedStreamingFinishTest, ASecondFinishIsRefusedWhileTheFirstWaits)
{
    const auto session = connectedSession();
    const SharedTask<RecordingProviderResult> first = finishing(*session);
    const auto second = outcomeOf(finishing(*session));
    EXPECT_EQ(second.productError(), "This recording is already finishing.");
    EXPECT_FALSE(first.isFinished());

    HostedStreamingSessionAccess::complete(*session, kHostedFinishTranscript);
    EXPECT_EQ(outcomeOf(first).value, kHostedFinishTranscript);
}

TEST_F(HostedStreamingFinishTest, AStoredOutcomeIsTheAnswerEveryTime)
{
    const auto succeeded = connectedSession();
    HostedStreamingSessionAccess::complete(*succeeded, kHostedFinishTranscript);
    EXPECT_EQ(outcomeOf(finishing(*succeeded)).value, kHostedFinishTranscript);
    EXPECT_EQ(outcomeOf(finishing(*succeeded)).value, kHostedFinishTranscript);
    // Once finish() returned, cancel() changes nothing.
    succeeded->cancel();
    EXPECT_EQ(outcomeOf(finishing(*succeeded)).value, kHostedFinishTranscript);

    const auto failed = connectedSession();
    // Three bytes are refused as an audio frame. That ends the session with no finish() pending,
    // and the stored error then answers both later calls.
    failed->appendPCM(QByteArray(3, '\0'));
    for (int call = 0; call < 2; ++call)
        EXPECT_EQ(outcomeOf(finishing(*failed)).productError(), "The microphone returned an invalid audio frame.");
}

TEST_F(HostedStreamingFinishTest, CancelWhileFinishWaitsThrowsTheCancellationWithoutAState)
{
    const auto session = connectedSession();
    const SharedTask<RecordingProviderResult> waiting = finishing(*session);
    session->cancel();
    EXPECT_TRUE(outcomeOf(waiting).errorAs<CancellationError>());
    EXPECT_TRUE(reportedStates().empty());
}

// Counterpart of the stored-outcome test: until a finish() has handed the transcript over,
// cancel() replaces it with the cancellation.
TEST_F(HostedStreamingFinishTest, CancelDiscardsATranscriptNobodyCollected)
{
    const auto session = connectedSession();
    HostedStreamingSessionAccess::complete(*session, kHostedFinishTranscript);
    session->cancel();
    EXPECT_TRUE(outcomeOf(finishing(*session)).errorAs<CancellationError>());
    EXPECT_TRUE(reportedStates().empty());
}

// The first failure wins. Neither the second one with its billing state nor the invalid audio may
// alter the error or report again, so the single state is the unavailable one reported for the
// first.
TEST_F(HostedStreamingFinishTest, AFailureAfterCompletionChangesNothing)
{
    const auto session = connectedSession();
    HostedStreamingSessionAccess::complete(*session, hostedFinishFailure("First failure."));
    HostedStreamingSessionAccess::complete(*session, hostedFinishFailure("Second failure."),
                                           LiveTranscriptionState::billingIssue());
    session->appendPCM(QByteArray(3, '\0'));

    EXPECT_EQ(outcomeOf(finishing(*session)).productError(), "First failure.");
    EXPECT_EQ(reportedStates(), std::vector{LiveTranscriptionState::unavailable()});
}

// Cancelling the caller's token does more than abandon the wait: the session itself gets an
// outcome and its socket is closed.
TEST_F(HostedStreamingFinishTest, CancellingTheWaitingCallerCancelsTheSession)
{
    const auto session = connectedSession();
    CancellationSource caller;
    const SharedTask<RecordingProviderResult> waiting = finishing(*session, finishRequest(), caller.token());
    caller.cancel();
    EXPECT_TRUE(outcomeOf(waiting).errorAs<CancellationError>());
    EXPECT_TRUE(HostedStreamingSessionAccess::hasOutcome(*session));
    EXPECT_TRUE(sockets.last().closed);
}

TEST_F(HostedStreamingFinishTest, CompletionReportsThenClosesThenAnswers)
{
    const auto session = connectedSession();
    const SharedTask<RecordingProviderResult> waiting = finishing(*session);
    std::vector<std::string> seen;
    // Samples the socket and the task at the moment of the report, which is the only way to see
    // the order; afterwards both have already changed.
    onState = [&](const LiveTranscriptionState &) {
        seen.push_back(sockets.last().closed ? "closed" : "open");
        seen.push_back(waiting.isFinished() ? "answered" : "waiting");
    };

    HostedStreamingSessionAccess::complete(*session, hostedFinishFailure("The stream failed."));

    // Exactly two entries also prove that the state was reported once.
    EXPECT_EQ(seen, (std::vector<std::string>{"open", "waiting"}));
    EXPECT_EQ(sockets.last().closed, (FakeHostedSocket::Close{1000, QString()}));
    EXPECT_EQ(outcomeOf(waiting).productError(), "The stream failed.");
    // The session's own task may end later than complete() returns, so the test waits for it
    // before checking the stop signal.
    EXPECT_TRUE(settle([&] { return !HostedStreamingSessionAccess::hasRunningTask(*session); }));
    EXPECT_TRUE(HostedStreamingSessionAccess::signal(*session).isStopped());
}

TEST_F(HostedStreamingFinishTest, ASessionEndedBeforeItsSocketWasRegisteredNeverStartsIt)
{
    std::shared_ptr<HostedStreamingSession> session;
    // Cancels while the socket is being made, before the session has registered it. The hook
    // dereferences session, so the credential is held back until makeSession() has returned and
    // the variable is set.
    sockets.prepare = [&](FakeHostedSocket &) { session->cancel(); };
    holdCredential();
    session = makeSession();
    heldCredential->addResult(credential);
    heldCredential->finish();

    // Waiting for a made socket as well as an idle session matters, since sockets.last() needs an
    // entry. The socket was never started, so it is expected to be neither resumed nor closed.
    EXPECT_TRUE(settle([&] { return !sockets.made.empty() && !HostedStreamingSessionAccess::hasRunningTask(*session); }));
    EXPECT_FALSE(sockets.last().resumed);
    EXPECT_FALSE(sockets.last().closed);
    EXPECT_FALSE(HostedStreamingSessionAccess::hasSocket(*session));
}

} // namespace
