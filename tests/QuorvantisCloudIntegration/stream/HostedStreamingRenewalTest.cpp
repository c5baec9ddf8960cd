// SPDX-License-Identifier: GPL-3.0-or-later
// The token's renewal inside a running stream, on virtual time and a fake socket.
#include "HostedStreamingFixture.h"

#include <QuorvantisProduct/model/ProductError.h>

#include <QJsonDocument>

#include <deque>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Drives token renewal from the outside: a test scripts the credentials to hand out, moves the
// virtual clock, and injects service events directly into the session. It then reads the effect
// from the frames on the fake socket, the recorded provider calls, the session's outcome and the
// work tracker. A renewal falls due 60 seconds before expiry, but at least one second after the
// stream's credential came; both the new credential and the service's confirmation then have 15
// seconds. Times are approached from just below and just above, so the order of the clock steps
// matters.
const std::string kRenewalNotRenewed = "The hosted session could not be renewed. Sign in again.";

// The given members go in last, so they replace a default of the same name, the ready event's
// format included.
QJsonObject renewalEvent(const QString &type, const QJsonObject &members = {})
{
    QJsonObject event{{"type", type}, {"sessionId", kHostedStreamingCaptureID}};
    if (type == QLatin1String("session.ready"))
        event.insert("format", QJsonObject{{"encoding", "pcm_s16le"}, {"sampleRateHz", 24000}, {"channels", 1}});
    for (auto member = members.begin(); member != members.end(); ++member)
        event.insert(member.key(), member.value());
    return event;
}

// Takes its arguments by value because the coroutine may outlive the call. A failure is thrown
// inside the coroutine, so it reaches whoever awaits the task and not the code that called the
// provider.
QCoro::Task<HostedAccessCredential> renewalCredential(HostedAccessCredential credential, std::exception_ptr failure)
{
    if (failure)
        std::rethrow_exception(failure);
    co_return credential;
}

class HostedStreamingRenewalTest : public HostedStreamingFixture {
protected:
    // Both values must be set before a session is made, since makeSession copies the tracker into
    // its parts. With 300 seconds to live, the first renewal is due at 240.
    void SetUp() override
    {
        tracker = std::make_shared<ProductWorkTracker>();
        credential.expiresAt = expiringIn(300);
    }

    // Counts from the virtual clock's present, so the same argument gives a later date once a test
    // has advanced the time.
    ReferenceDate expiringIn(double seconds)
    {
        return ReferenceDate{ReferenceDate::fromDateTime(scheduler.clock().currentDateTime()).secondsSinceReferenceDate + seconds};
    }

    // A ready session whose renewals ask the renewal provider (or, without it, the token provider),
    // its other parts changed by `adjust` when given; `readyMembers` go into its session.ready.
    std::shared_ptr<HostedStreamingSession> renewing(bool withRenewalProvider = true, bool ready = true,
                                                     const std::function<void(HostedStreamingSession::Parts &)> &adjust = {},
                                                     const QJsonObject &readyMembers = {})
    {
        // `adjust` runs first, so the providers set below win over any it sets.
        auto session = makeSession([&](HostedStreamingSession::Parts &parts) {
            if (adjust)
                adjust(parts);
            // Here the opening credential still comes from the fixture's own token provider, which
            // leaves tokenAsked at 0.
            if (withRenewalProvider)
                parts.renewalTokenProvider = [this](QString token) {
                    renewalAsked.push_back(token);
                    return next();
                };
            else
                parts.tokenProvider = [this] {
                    // The first credential opens the stream.
                    if (++tokenAsked == 1)
                        return renewalCredential(credential, nullptr);
                    // From the second call on, the request is a renewal and takes the next
                    // scripted credential.
                    return next();
                };
        });
        // The socket has to be receiving before an event is injected, or the session would get its
        // ready before its connection is up.
        EXPECT_TRUE(settle([&] { return !sockets.made.empty() && sockets.last().isReceiving(); }));
        if (ready)
            HostedStreamingSessionAccess::handle(*session, renewalEvent("session.ready", readyMembers));
        return session;
    }

    QCoro::Task<HostedAccessCredential> next()
    {
        // A renewal that the test didn't script fails visibly instead of reading an empty queue.
        if (renewals.empty())
            return renewalCredential({}, std::make_exception_ptr(ProductError(QStringLiteral("no credential left"))));
        // Copies the entry, so that popping it doesn't leave the names dangling.
        auto [given, failure] = renewals.front();
        renewals.pop_front();
        return renewalCredential(given, failure);
    }

    // Reads the newest socket only, in sending order. Each authorize must hold exactly its type
    // and its access token.
    QStringList authorizeTokens()
    {
        QStringList tokens;
        for (const QString &text : sockets.last().sentTexts()) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.value("type") == QLatin1String("session.authorize")) {
                EXPECT_EQ(message.size(), 2);
                tokens.append(message.value("accessToken").toString());
            }
        }
        return tokens;
    }

    // Draining after the step lets a timer that fell due run on through its credential and its
    // send, so the caller can check the result at once.
    void advance(std::chrono::nanoseconds by)
    {
        scheduler.advance(by);
        drain();
    }

    // The session's end, once the test finishes it.
    std::string endOf(HostedStreamingSession &session)
    {
        return outcomeOf(finishing(session)).productError();
    }

    // The answers to coming renewals, in order: a credential, or the exception thrown in its
    // place.
    std::deque<std::pair<HostedAccessCredential, std::exception_ptr>> renewals;
    QStringList renewalAsked;
    int tokenAsked = 0;
};

TEST_F(HostedStreamingRenewalTest, ARenewalIsDueAMinuteBeforeExpiryAndNoSoonerThanASecond)
{
    struct Row {
        const char *name;
        double expiresIn;
        std::chrono::nanoseconds due;
    };
    // 300 − 60 gives 240 seconds; 50 − 60 and −10 − 60 are negative, so the one-second floor
    // applies.
    const Row rows[] = {
        {"five minutes", 300, 240s},
        {"fifty seconds", 50, 1s},
        {"already expired", -10, 1s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Set anew in each row, as the clock has moved on since the last one.
        credential.expiresAt = expiringIn(row.expiresIn);
        renewals = {{{QStringLiteral("renewed-token"), expiringIn(600), std::nullopt}, nullptr}};
        renewalAsked.clear();
        const auto session = renewing();
        // Within a millisecond of the due time, which comes from the wall clock's seconds.
        advance(row.due - 1ms);
        EXPECT_TRUE(renewalAsked.isEmpty());
        EXPECT_TRUE(authorizeTokens().isEmpty());
        // Steps from a millisecond before the due time to a millisecond after it.
        advance(2ms);
        // The renewal provider is told which token is being replaced.
        EXPECT_EQ(renewalAsked, QStringList{"access-token"});
        EXPECT_EQ(authorizeTokens(), QStringList{"renewed-token"});
        // Otherwise this row's unconfirmed authorize would meet its deadline during a later row.
        session->cancel();
    }
}

TEST_F(HostedStreamingRenewalTest, ARenewalDueBeforeReadyWaitsForItInTenthsOfASecond)
{
    // Expiring in 50 seconds puts the renewal at the one-second floor, before the session is
    // ready.
    credential.expiresAt = expiringIn(50);
    renewals = {{{QStringLiteral("renewed-token"), expiringIn(600), std::nullopt}, nullptr}};
    const auto session = renewing(true, false);
    advance(1s);
    advance(500ms);
    EXPECT_TRUE(renewalAsked.isEmpty());
    HostedStreamingSessionAccess::handle(*session, renewalEvent("session.ready"));
    // The clock stands at 1.5 s, so the next look at the ready state comes at 1.6 s: nothing after
    // 99 ms, the authorize one millisecond later.
    advance(99ms);
    EXPECT_TRUE(renewalAsked.isEmpty());
    advance(1ms);
    EXPECT_EQ(authorizeTokens(), QStringList{"renewed-token"});
}

TEST_F(HostedStreamingRenewalTest, AConfirmedRenewalSwapsTheTokenStopsItsDeadlineAndArmsTheNext)
{
    // Both dates count from now. The second token expires at 360 s, which is 120 s after the
    // renewal at 240 s.
    renewals = {{{QStringLiteral("second-token"), expiringIn(240 + 120), std::nullopt}, nullptr},
                {{QStringLiteral("third-token"), expiringIn(600), std::nullopt}, nullptr}};
    const auto session = renewing();
    advance(240s + 1ms);
    ASSERT_EQ(authorizeTokens(), QStringList{"second-token"});
    // Audio keeps going out while the confirmation is awaited.
    session->appendPCM(QByteArray(4'800, '\x01'));
    drain();
    EXPECT_EQ(sockets.last().sent.back().kind, HostedSocketMessage::Kind::binary);

    // The event carries seconds since the Unix epoch, while ReferenceDate counts from another one,
    // so the Unix epoch's own value is subtracted.
    const double expiry = expiringIn(120).secondsSinceReferenceDate
        - ReferenceDate::fromDateTime(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)).secondsSinceReferenceDate;
    HostedStreamingSessionAccess::handle(*session, renewalEvent("session.authorized", {{"expiresAt", expiry}}));
    // The session takes over the new token when the service confirms it.
    EXPECT_EQ(HostedStreamingSessionAccess::authorizedToken(*session), QStringLiteral("second-token"));
    // Past the confirmation deadline: nothing fails.
    advance(20s);
    // The 15 seconds for the confirmation have passed by now, so a deadline left running would
    // have ended the session.
    EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session));
    // Due a minute before the new expiry, asked with the token now in use.
    advance(40s + 1ms);
    // The new expiry was 120 s away, so the next renewal is due after 60 s, reached by the steps
    // of 20 s and 40 s.
    EXPECT_EQ(renewalAsked, (QStringList{"access-token", "second-token"}));
    EXPECT_EQ(authorizeTokens(), (QStringList{"second-token", "third-token"}));
}

TEST_F(HostedStreamingRenewalTest, WithoutARenewalProviderTheTokenProviderIsAsked)
{
    renewals = {{{QStringLiteral("renewed-token"), expiringIn(600), std::nullopt}, nullptr}};
    const auto session = renewing(false);
    advance(240s + 1ms);
    // One call opened the stream and the other renewed its token.
    EXPECT_EQ(tokenAsked, 2);
    EXPECT_EQ(authorizeTokens(), QStringList{"renewed-token"});
}

TEST_F(HostedStreamingRenewalTest, ARetrySessionRenewsWithTheProvidersItWasGiven)
{
    QJsonObject retryProtocol =
        HostedWireProtocol{QStringLiteral("1.0"), HostedWireProtocol::current().capabilities + QStringList{"saved-audio-retry"}}
            .toJson();
    retryProtocol.insert("maxAudioDurationMs", 3'600'000);
    // The same protocol object goes into the credential and later into the ready event, so both
    // sides agree on the retry capability and the duration limit.
    credential.wireProtocol = HostedWireProtocol::fromJson(retryProtocol);
    const auto retrying = [](HostedStreamingSession::Parts &parts) {
        parts.retryRecordingID = QStringLiteral("0f1e2d3c-4b5a-4968-8776-655443322100");
        // 960,000 bytes are 20 seconds of audio, well within the limit of 3,600,000 ms.
        parts.retrySourceByteLength = 960'000;
    };
    for (const bool withRenewalProvider : {true, false}) {
        SCOPED_TRACE(withRenewalProvider ? "with a renewal provider" : "with the token provider alone");
        credential.expiresAt = expiringIn(300);
        renewals = {{{QStringLiteral("renewed-token"), expiringIn(600), std::nullopt}, nullptr}};
        renewalAsked.clear();
        tokenAsked = 0;
        const auto session = renewing(withRenewalProvider, true, retrying, retryProtocol);
        // Proves that the stream really opened as a retry, without which the rest would only
        // repeat the ordinary renewal.
        ASSERT_TRUE(sockets.last().sentTexts().filter(QStringLiteral("retryAttemptId")).size() == 1);
        advance(240s + 1ms);
        EXPECT_EQ(renewalAsked, withRenewalProvider ? QStringList{"access-token"} : QStringList{});
        EXPECT_EQ(tokenAsked, withRenewalProvider ? 0 : 2);
        EXPECT_EQ(authorizeTokens(), QStringList{"renewed-token"});
        EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session));
        session->cancel();
    }
}

TEST_F(HostedStreamingRenewalTest, EveryFailedRenewalEndsTheSessionAndGivesItsTicketBack)
{
    // `expiresIn` counts from the moment of renewal, not from the start. `sent` says whether an
    // authorize reaches the socket, which records it even when the send fails.
    struct Row {
        const char *name;
        QString token;
        double expiresIn;
        bool providerThrows;
        bool sendFails;
        bool sent;
    };
    // A token with exactly 30 seconds left is already refused. The first four rows fail before
    // anything is sent, the last two after it.
    const Row rows[] = {
        {"a token expiring in exactly 30 s", "renewed-token", 30, false, false, false},
        {"the token in use", "access-token", 600, false, false, false},
        {"an empty token", "", 600, false, false, false},
        {"a provider that throws", "renewed-token", 600, true, false, false},
        {"a send that fails", "renewed-token", 600, false, true, true},
        {"no confirmation within 15 s", "renewed-token", 600, false, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t statesBefore = reportedStates().size();
        credential.expiresAt = expiringIn(300);
        // The renewal comes at 240 s, so the first row's token expires at 270 s.
        renewals = {{{row.token, expiringIn(240 + row.expiresIn), std::nullopt},
                     row.providerThrows ? std::make_exception_ptr(std::runtime_error("refused")) : std::exception_ptr()}};
        const auto session = renewing();
        // Set only after the session is ready; earlier, the stream's opening message would have
        // used up the failure.
        if (row.sendFails)
            sockets.last().failNextSend = HttpTransferError(HttpTransferError::Case::network,
                                                            HttpTransferError::Condition::connectionLost);
        advance(240s + 1ms);
        EXPECT_EQ(authorizeTokens().size(), row.sent ? 1 : 0);
        // The first step ends 14.999 s after the authorize and the second 15.001 s after it.
        if (row.sent && !row.sendFails) {
            // Counted from the authorize, which went a millisecond ago.
            advance(15s - 2ms);
            EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session));
            advance(2ms);
        }
        EXPECT_TRUE(HostedStreamingSessionAccess::hasOutcome(*session));
        // The user reads the same sentence whatever made the renewal fail.
        EXPECT_EQ(endOf(*session), kRenewalNotRenewed);
        const std::vector<LiveTranscriptionState> states = reportedStates();
        ASSERT_EQ(states.size(), statesBefore + 1);
        EXPECT_EQ(states.back(), LiveTranscriptionState::unavailable());
        // The tasks must have ended before the tracker is checked, as they run on posted work.
        EXPECT_TRUE(settle([&] { return !HostedStreamingSessionAccess::hasRunningTask(*session); }));
        EXPECT_TRUE(tracker->isIdle());
        if (row.sent && !row.sendFails) {
            // A late confirmation finds the session over.
            EXPECT_ANY_THROW(HostedStreamingSessionAccess::handle(
                *session, renewalEvent("session.authorized", {{"expiresAt", 4e9}})));
            // The end of the session cleared its token, and the late event must not bring one
            // back.
            EXPECT_EQ(HostedStreamingSessionAccess::authorizedToken(*session), std::nullopt);
            EXPECT_EQ(reportedStates().size(), statesBefore + 1);
        }
    }
}

// The stream's token runs out while nothing answers: the recording is told so at once.
TEST_F(HostedStreamingRenewalTest, ARenewalWhoseCredentialDoesNotComeWithinFifteenSecondsEndsTheSession)
{
    // Separate from the fixture's held credential, so the opening credential comes at once and
    // only the renewal hangs.
    QPromise<HostedAccessCredential> held;
    held.start();
    // Made without renewing(), which would put its own renewal provider in place of this one.
    const auto session = makeSession([&](HostedStreamingSession::Parts &parts) {
        parts.renewalTokenProvider = [future = held.future()](QString) {
            return hostedStreamingCredential(future, {}, nullptr);
        };
    });
    ASSERT_TRUE(settle([&] { return !sockets.made.empty() && sockets.last().isReceiving(); }));
    HostedStreamingSessionAccess::handle(*session, renewalEvent("session.ready"));
    const std::size_t statesBefore = reportedStates().size();

    advance(240s + 1ms);
    // The wait counts from the request at 240 s: 14.999 s is still in time, 15.001 s is not.
    advance(15s - 2ms);
    EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session));
    advance(2ms);
    ASSERT_TRUE(HostedStreamingSessionAccess::hasOutcome(*session));
    EXPECT_EQ(reportedStates().size(), statesBefore + 1);
    EXPECT_EQ(reportedStates().back(), LiveTranscriptionState::unavailable());
    // A provider that stays silent gets its own sentence, different from the one for a refused
    // renewal.
    EXPECT_EQ(endOf(*session),
              "The hosted sign-in renewal did not answer in time. Your captured audio remains on this computer. Try again.");

    // The credential that comes late goes nowhere.
    held.addResult(HostedAccessCredential{QStringLiteral("renewed-token"), expiringIn(600), std::nullopt});
    held.finish();
    drain();
    // The session was over before the credential came, so no authorize may follow from it.
    EXPECT_TRUE(authorizeTokens().isEmpty());
    EXPECT_TRUE(settle([&] { return !HostedStreamingSessionAccess::hasRunningTask(*session); }));
    EXPECT_TRUE(tracker->isIdle());
}

TEST_F(HostedStreamingRenewalTest, ASessionEndedWhileARenewalSleepsSendsAndReportsNothing)
{
    struct Row {
        const char *name;
        std::function<void(HostedStreamingSession &)> end;
    };
    const Row rows[] = {
        {"cancelled", [](HostedStreamingSession &session) { session.cancel(); }},
        {"finished", [](HostedStreamingSession &session) {
             HostedStreamingSessionAccess::complete(session, RecordingProviderResult{});
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A usable credential lies ready, so a renewal that survived the end would show up in the
        // checks below.
        renewals = {{{QStringLiteral("renewed-token"), expiringIn(600), std::nullopt}, nullptr}};
        renewalAsked.clear();
        credential.expiresAt = expiringIn(300);
        const std::size_t statesBefore = reportedStates().size();
        const auto session = renewing();
        advance(100s);
        row.end(*session);
        // Moves from 100 s to 300 s, past the 240 s at which the renewal would have woken.
        advance(200s);
        EXPECT_TRUE(renewalAsked.isEmpty());
        EXPECT_TRUE(authorizeTokens().isEmpty());
        // Neither way of ending counts as a failure, so live transcription isn't reported as
        // unavailable.
        EXPECT_EQ(reportedStates().size(), statesBefore);
        EXPECT_TRUE(settle([&] { return !HostedStreamingSessionAccess::hasRunningTask(*session); }));
        EXPECT_TRUE(tracker->isIdle());
    }
}

} // namespace
