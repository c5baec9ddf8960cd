// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/QuorvantisControlIntegration/ControlRouterFixture.h>

#include <QuorvantisProduct/account/NativeSignOutError.h>

#include <QPromise>

namespace {

// Signs out through the router's awaiting entry, using a session hook whose end the test controls.
// A request passes the envelope, parameter and idle checks before the hook starts, and the hook's
// result or error then becomes the answer. HeldSignOut keeps the hook suspended, so a test can
// look at the router while the account change is under way.
ControlResponse signOut(ControlRouterFixture &fixture, const ControlValue::Object &parameters = {})
{
    return waitForTask(fixture.router.handleAwaitingCompletion(
        { .version = 1, .id = "out", .operation = "account.signOut", .parameters = parameters }));
}

// A sign-out hook that ends as `outcome` says once the test releases it.
struct HeldSignOut {
    // May be finished before or after the hook is called. When it is already finished, the hook
    // goes on to its outcome without further help from the test.
    QPromise<void> gate;
    std::function<NativeSignOutResult()> outcome = [] { return NativeSignOutResult::signedOut; };

    HeldSignOut() { gate.start(); }
    std::function<QCoro::Task<NativeSignOutResult>()> hook()
    {
        // The hook captures `this`, so the HeldSignOut must outlive every run of it. Tests declare
        // it after the fixture, which means it is destroyed first and a released sign-out has to
        // be answered before the scope ends.
        return [this]() -> QCoro::Task<NativeSignOutResult> {
            const SharedTask<void> released(gate.future());
            co_await released;
            co_return outcome();
        };
    }
};

}

TEST(ControlSignOutTest, ParametersAndTheIdleGuardComeFirst)
{
    ControlRouterFixture fixture;
    // The phase holds for all three requests. With a recording active, an unsupported parameter
    // and a wrong version are still reported as such, so both checks come before the busy guard.
    fixture.enterPhase(RecordingPhase::recording);
    EXPECT_EQ(signOut(fixture, { { "force", true } }).error,
        ControlFailure("invalid_parameters", "An unsupported parameter was provided."));
    EXPECT_EQ(signOut(fixture).error, ControlFailure("busy", "Finish or cancel the active recording first."));
    const ControlResponse badVersion = waitForTask(fixture.router.handleAwaitingCompletion(
        { .version = 2, .id = "v", .operation = "account.signOut", .parameters = {} }));
    EXPECT_EQ(badVersion, ControlResponse::failure("v", ControlFailure("unsupported_version", "Use control protocol version 1.")));
}

TEST(ControlSignOutTest, AwaitsTheSignOutAndAnswersWithItsResult)
{
    struct Case {
        NativeSignOutResult result;
        ControlValue::Object answer;
    } const cases[] = {
        { NativeSignOutResult::signedOut,
            { { "signedOut", true }, { "alreadySignedOut", false }, { "message", "Signed out on this computer." } } },
        { NativeSignOutResult::alreadySignedOut,
            { { "signedOut", true }, { "alreadySignedOut", true }, { "message", "Already signed out on this computer." } } },
    };
    for (const Case &item : cases) {
        ControlRouterFixture fixture;
        HeldSignOut held;
        held.outcome = [&item] { return item.result; };
        fixture.session->signOut = held.hook();
        QCoro::Task<ControlResponse> awaited = fixture.router.handleAwaitingCompletion(
            { .version = 1, .id = "out", .operation = "account.signOut", .parameters = {} });
        // Gives the pending answer a future that can be inspected without waiting for it.
        const SharedTask<ControlResponse> answer(std::move(awaited));
        EXPECT_FALSE(answer.future().isFinished());

        // Other requests are served meanwhile, and the guarded ones see the account change.
        EXPECT_TRUE(fixture.call("status").ok);
        // A second sign-out is refused like any guarded operation; it does not join the one in
        // progress.
        EXPECT_EQ(fixture.failure("recording.start"), ControlFailure("busy", "Wait for the account change to finish."));
        EXPECT_EQ(fixture.failure("account.signOut"), ControlFailure("busy", "Wait for the account change to finish."));

        held.gate.finish();
        EXPECT_EQ(waitFor(answer.future()), ControlResponse::success("out", item.answer));
        // Holds for both rows: the account ends signed out even when the hook reports that it
        // already was.
        EXPECT_FALSE(fixture.session->account().isSignedIn);
    }
}

TEST(ControlSignOutTest, EachSignOutErrorKeepsItsCode)
{
    using Kind = NativeSignOutError::Kind;
    for (const Kind kind : { Kind::localRemovalFailed, Kind::remoteRevocationUnconfirmed, Kind::cancelled,
             Kind::localModeSaveFailed, Kind::unavailable }) {
        ControlRouterFixture fixture;
        HeldSignOut held;
        held.outcome = [kind]() -> NativeSignOutResult { throw NativeSignOutError(kind); };
        held.gate.finish();
        fixture.session->signOut = held.hook();
        // Code and text are taken from the error itself, so the test demands that the router
        // passes them on unchanged without fixing their wording here.
        const NativeSignOutError expected(kind);
        EXPECT_EQ(signOut(fixture).error, ControlFailure(expected.code(), expected.description()));
    }

    ControlRouterFixture withoutHook;
    EXPECT_EQ(signOut(withoutHook).error,
        ControlFailure("sign_out_unavailable", "Native sign-out is not configured for this API connection."));
}

TEST(ControlSignOutTest, ASessionThatRefusesToStartIsUnavailable)
{
    ControlRouterFixture fixture;
    HeldSignOut held;
    fixture.session->signOut = held.hook();
    // Makes the session refuse before the hook is awaited. The gate is never finished in this
    // test, so an answer can't have come from the hook, and the account stays signed in.
    fixture.driver->unsavedRecordings = true;
    EXPECT_EQ(signOut(fixture).error, ControlFailure("sign_out_unavailable",
        "Native sign-out could not start. Preserve unsaved work and wait for other account or recording operations."));
    EXPECT_TRUE(fixture.session->account().isSignedIn);
}
