// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/QuorvantisControlIntegration/ControlRouterFixture.h>

namespace {

using Member = FakeSessionDriver::Member;

// Checks the recording controls and the compact window switch. Tests put the session into a phase
// with enterPhase(), make the call, and compare the answer with acceptedIn() or a refusal
// constant. Driver calls happen after the answer, so settle() must run before they are counted,
// both to see an expected call and to be sure that none was made. The start tests also cover the
// order of the checks and the session's own refusals.
const ControlFailure unsupportedRecordingParameter("invalid_parameters", "An unsupported parameter was provided.");
const ControlFailure captureBusy("busy", "Finish or cancel the active recording first.");
const ControlFailure wrongPhase("invalid_state", "This action is unavailable in the current recording phase.");

// The whole object is compared, so an accepted answer may hold these two keys and nothing more.
ControlValue::Object acceptedIn(const QString &phase)
{
    return { { "accepted", true }, { "phase", phase } };
}

}

TEST(RecordingOperationsTest, EachControlIsRefusedOutsideItsPhases)
{
    // Stop and cancel have different ranges: stop needs a recording or paused session, while
    // cancel also works during starting and finalizing. The table below tries both sides.
    const ControlFailure notCapturing("not_recording", "Stop requires a recording or paused session. Cancel can also end startup.");
    const ControlFailure nothingToCancel("not_recording", "There is no active recording to cancel.");
    struct Case {
        RecordingPhase phase;
        const char *operation;
        ControlFailure refusal; // empty: accepted
    } const cases[] = {
        { RecordingPhase::starting, "recording.stop", notCapturing },
        { RecordingPhase::finalizing, "recording.stop", notCapturing },
        { RecordingPhase::ready, "recording.stop", notCapturing },
        { RecordingPhase::starting, "recording.cancel", ControlFailure({}, {}) },
        { RecordingPhase::finalizing, "recording.cancel", ControlFailure({}, {}) },
        { RecordingPhase::ready, "recording.cancel", nothingToCancel },
        { RecordingPhase::failed, "recording.cancel", nothingToCancel },
        { RecordingPhase::paused, "recording.pause", wrongPhase },
        { RecordingPhase::starting, "recording.pause", wrongPhase },
        { RecordingPhase::recording, "recording.resume", wrongPhase },
        { RecordingPhase::ready, "recording.resume", wrongPhase },
        { RecordingPhase::recording, "recording.pause", ControlFailure({}, {}) },
        { RecordingPhase::paused, "recording.resume", ControlFailure({}, {}) },
        { RecordingPhase::recording, "recording.stop", ControlFailure({}, {}) },
        { RecordingPhase::paused, "recording.stop", ControlFailure({}, {}) },
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(std::string(item.operation) + " while " + toString(item.phase).toStdString());
        ControlRouterFixture fixture;
        fixture.enterPhase(item.phase);
        const ControlResponse response = fixture.call(item.operation);
        // An empty code marks a row that must be accepted.
        if (item.refusal.code().isEmpty()) {
            EXPECT_TRUE(response.ok);
            // The phase is read from the session after the call, not from the row, because an
            // accepted control may already have moved it.
            EXPECT_EQ(response.result, ControlValue(acceptedIn(toString(fixture.session->snapshot().phase))));
        } else {
            EXPECT_EQ(response.error, item.refusal);
        }
        // The extra parameter is refused in whatever phase the first call left behind. In ready,
        // for example, recording.stop gives this refusal and not not_recording, so parameters are
        // checked before the phase.
        EXPECT_EQ(fixture.failure(item.operation, { { "now", true } }), unsupportedRecordingParameter);
    }
}

TEST(RecordingOperationsTest, ControlsReachTheDriver)
{
    // Control names and driver members do not match one to one by name: recording.cancel arrives
    // at the driver as discard.
    struct Case {
        RecordingPhase phase;
        const char *operation;
        Member member;
    } const cases[] = {
        { RecordingPhase::recording, "recording.pause", Member::pause },
        { RecordingPhase::paused, "recording.resume", Member::resume },
        { RecordingPhase::paused, "recording.stop", Member::stop },
        { RecordingPhase::finalizing, "recording.cancel", Member::discard },
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.operation);
        ControlRouterFixture fixture;
        fixture.enterPhase(item.phase);
        fixture.result(item.operation);
        ASSERT_TRUE(settle(*fixture.session));
        // The total is checked along with the member's count, so a control that also triggered
        // some other driver call would fail.
        EXPECT_EQ(fixture.driver->calls().size(), 1);
        EXPECT_EQ(fixture.callsOf(item.member), 1);
    }
}

TEST(RecordingOperationsTest, StartChecksItsParametersThenIdleThenTheAccount)
{
    ControlRouterFixture fixture;
    fixture.enterPhase(RecordingPhase::recording);
    // The session is busy at this point, yet the parameter is what gets refused, which shows that
    // the parameters are checked first.
    EXPECT_EQ(fixture.failure("recording.start", { { "mode", "local" } }), unsupportedRecordingParameter);
    EXPECT_EQ(fixture.failure("recording.start"), captureBusy);

    // Back in ready, the account is the one obstacle left.
    fixture.enterPhase(RecordingPhase::ready);
    fixture.session->setAccount(ProductAccount { .name = "Local account" });
    EXPECT_EQ(fixture.failure("recording.start"), ControlFailure("not_signed_in",
        "Sign in before recording. Local remains free and works offline after initial signup."));
    // The refusal goes to the client and does not raise an account request in the app.
    EXPECT_EQ(fixture.accountRequests, 0);

    fixture.session->setAccount(signedInAccount());
    // As with sign-in, an old error is planted to show that an accepted start clears it.
    fixture.session->setErrorMessage(QString("An old failure."));
    // The answer already reports starting, although the driver's start is not counted until the
    // session has settled.
    EXPECT_EQ(fixture.result("recording.start"), acceptedIn("starting"));
    EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
    ASSERT_TRUE(settle(*fixture.session));
    EXPECT_EQ(fixture.callsOf(Member::start), 1);
}

// Nothing began, so nothing is accepted: the client hears the sentence the window shows.
TEST(RecordingOperationsTest, AStartTheSessionRefusesAtOnceIsAnErrorWithItsSentence)
{
    // prepare puts a new fixture into a state in which the session itself turns the start down;
    // sentence is the text that both the client and the window must then show.
    struct Case {
        const char *name;
        std::function<void(ControlRouterFixture &)> prepare;
        QString sentence;
    };
    const Case cases[] = {
        { "preparing to quit", [](ControlRouterFixture &fixture) { fixture.session->beginApplicationTermination(); },
            "Wait for the current app operation to finish before recording." },
        { "hosted, waiting for the keyring",
            [](ControlRouterFixture &fixture) {
                // The current preferences are copied and the mode alone is changed, so the row
                // differs from the default session in nothing but hosted mode and the keyring
                // wait.
                ProductPreferences hosted = fixture.session->preferences();
                hosted.mode = TranscriptionMode::hosted;
                fixture.session->setPreferences(hosted);
                fixture.session->setWaitingForKeyring(true);
            },
            "Hosted transcription is waiting for the keyring to be unlocked. Unlock it, then start recording again." },
        { "a failed capture waits for Retry saving or Discard",
            [](ControlRouterFixture &fixture) {
                // This row combines a capture the driver still holds with the failed phase, and
                // the user has to settle that capture before a new one can begin.
                fixture.driver->unresolvedCapture = true;
                fixture.enterPhase(RecordingPhase::failed);
            },
            "Use Retry saving or Discard capture before starting another recording." },
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        ControlRouterFixture fixture;
        item.prepare(fixture);
        // Read after prepare, since the rows leave the session in different phases and the refused
        // start must not move any of them.
        const RecordingPhase before = fixture.session->snapshot().phase;

        EXPECT_EQ(fixture.failure("recording.start"), ControlFailure("unavailable", item.sentence));
        EXPECT_EQ(fixture.session->errorMessage(), item.sentence);
        EXPECT_EQ(fixture.session->snapshot().phase, before);
        // Waiting first makes the zero below meaningful: a start that was merely delayed would
        // have been counted by then.
        ASSERT_TRUE(settle(*fixture.session));
        EXPECT_EQ(fixture.callsOf(Member::start), 0);
    }
}

TEST(RecordingOperationsTest, CompactWindowIsOnByDefault)
{
    ControlRouterFixture fixture;
    // With no parameters the call turns the compact window on, and enabled has to be sent as false
    // to turn it off.
    EXPECT_EQ(fixture.result("window.compact"), acceptedIn("ready"));
    EXPECT_TRUE(fixture.session->isCompact());
    fixture.result("window.compact", { { "enabled", false } });
    EXPECT_FALSE(fixture.session->isCompact());
    // Both changes were reported, once each and in the order of the calls.
    EXPECT_EQ(fixture.compactChanges, (QList<bool> { true, false }));
    // Leaving enabled out means true, but sending it as null is an error.
    EXPECT_EQ(fixture.failure("window.compact", { { "enabled", ControlValue() } }),
        ControlFailure("invalid_parameters", "A boolean is required for enabled."));
    // Operation names are matched by letter case, so a capital W makes the name unknown.
    EXPECT_EQ(fixture.failure("Window.compact"),
        ControlFailure("unknown_operation", "This operation is not supported by the candidate app."));
}
