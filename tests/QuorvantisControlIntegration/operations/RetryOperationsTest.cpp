// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/QuorvantisControlIntegration/ControlRouterFixture.h>
#include <tests/QuorvantisProduct/session/LibraryOperationTestSupport.h>

#include <QuorvantisFoundation/Uuid.h>

namespace {

const ControlFailure intentRefused("invalid_parameters", "Use intent retranscribe only to deliberately replace an existing transcript.");
const ControlFailure retryUnavailable("unavailable",
    "Retry requires retained failed audio; retranscribe requires retained completed audio on this computer.");

// A router over a session holding a complete recording "a" and a failed one "f".
struct RetryRouter : ControlRouterFixture {
    RetryRouter()
    {
        // The two states decide what each id allows: "f" can be recovered but not retranscribed,
        // and "a" the other way round.
        driver->sendEvent(DriverEvent::library({ savedRecording("a", RecordingTranscriptionState::complete, "Hello"),
            savedRecording("f", RecordingTranscriptionState::failed) }));
    }

    // Starts a retry of "f" whose driver call stays held, and answers its operation id.
    QUuid heldRetry()
    {
        // The hold has to be set before the request, or the driver could answer before a test sees
        // the retry running.
        driver->answer(Member::retryTranscription).holds = true;
        result("recordings.retryTranscription", { { "id", "f" } });
        // The driver is called some time after the request is answered, so the event loop runs
        // until the call is held. EXPECT is used because ASSERT cannot return from a function that
        // has a value.
        EXPECT_TRUE(runUntil([this] { return driver->heldCalls(Member::retryTranscription) == 1; }));
        return *session->transcriptionRetry().operationId;
    }
};

}

TEST(RetryOperationsTest, TheIntentIsCheckedFirst)
{
    // The first row has no id and still gets the intent failure, so the intent is checked before
    // the id. An explicit null is refused although a missing intent is allowed, and "Retranscribe"
    // fails because letter case counts.
    const ControlValue::Object cases[] = {
        { { "intent", "recover" } },
        { { "intent", "recover" }, { "id", "f" } },
        { { "intent", ControlValue() }, { "id", "f" } },
        { { "intent", true }, { "id", "f" } },
        { { "intent", "Retranscribe" }, { "id", "a" } },
    };
    for (const ControlValue::Object &parameters : cases) {
        RetryRouter fixture;
        EXPECT_EQ(fixture.failure("recordings.retryTranscription", parameters), intentRefused);
        // A refused intent must not reach the driver at all.
        EXPECT_TRUE(fixture.driver->calls().isEmpty());
    }
}

TEST(RetryOperationsTest, RecoversWithoutAnIntentAndRetranscribesWhenAsked)
{
    struct Case {
        ControlValue::Object parameters;
        Member member;
    } const cases[] = {
        { { { "id", "f" } }, Member::retryTranscription },
        { { { "id", "a" }, { "intent", "retranscribe" } }, Member::retranscribe },
    };
    for (const Case &item : cases) {
        RetryRouter fixture;
        const ControlValue::Object answer = fixture.result("recordings.retryTranscription", item.parameters);
        EXPECT_EQ(answer.value("accepted"), ControlValue(true));
        const ControlValue::Object retry = *answer.value("transcriptionRetry").object();
        EXPECT_EQ(retry.value("state"), ControlValue("running"));
        EXPECT_EQ(retry.value("recordingId"), item.parameters.value("id"));
        // The answer says "running" before the driver has been called, so the call is awaited here
        // rather than checked at once.
        ASSERT_TRUE(runUntil([&fixture, &item] { return fixture.callsOf(item.member) == 1; }));
    }
}

TEST(RetryOperationsTest, RefusalsOfTheSession)
{
    struct Case {
        const char *name;
        ControlValue::Object parameters;
        ControlFailure refusal;
    } const cases[] = {
        { "unknown", { { "id", "zzz" } }, ControlFailure("not_found", "The recording is not in this Library.") },
        { "recover a complete recording", { { "id", "a" } }, retryUnavailable },
        { "retranscribe a failed one", { { "id", "f" }, { "intent", "retranscribe" } }, retryUnavailable },
        { "no id", {}, ControlFailure("invalid_parameters", "A non-empty string is required for id.") },
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        RetryRouter fixture;
        EXPECT_EQ(fixture.failure("recordings.retryTranscription", item.parameters), item.refusal);
    }

    // "f" could be retried when idle, so the recording phase alone causes this refusal.
    RetryRouter busy;
    busy.enterPhase(RecordingPhase::recording);
    EXPECT_EQ(busy.failure("recordings.retryTranscription", { { "id", "f" } }),
        ControlFailure("busy", "Wait for capture, transcription retry, Library or account work to settle."));
}

TEST(RetryOperationsTest, CancelNamesTheRunningRetryInEitherLetterCase)
{
    RetryRouter fixture;
    const QUuid running = fixture.heldRetry();
    EXPECT_EQ(fixture.failure("recordings.cancelTranscriptionRetry", { { "operationId", "not-a-uuid" } }),
        ControlFailure("invalid_parameters", "Provide the active retry operation UUID."));
    // QUuid itself would parse the braced form, so this case holds the operation to the bare text.
    EXPECT_EQ(fixture.failure("recordings.cancelTranscriptionRetry", { { "operationId", "{" + uuidText(running) + "}" } }),
        ControlFailure("invalid_parameters", "Provide the active retry operation UUID."));
    // A well-formed UUID that names no running retry is stale rather than invalid, and it leaves
    // the running one in place for the cancel below.
    EXPECT_EQ(fixture.failure("recordings.cancelTranscriptionRetry", { { "operationId", newUuidText() } }),
        ControlFailure("stale_operation", "This retry operation is no longer active."));

    // The id is matched as a UUID and not as text: lower case goes in, and the answer carries the
    // default form of uuidText.
    const ControlValue::Object answer = fixture.result("recordings.cancelTranscriptionRetry",
        { { "operationId", uuidText(running, UuidCase::Lower) } });
    EXPECT_EQ(answer.value("transcriptionRetry").object()->value("operationId"), ControlValue(uuidText(running)));
    // The retry has left the running state by the time the cancel is answered, before the session
    // settles.
    EXPECT_NE(fixture.session->transcriptionRetry().state, TranscriptionRetryStatus::State::running);

    ASSERT_TRUE(settle(*fixture.session));
    EXPECT_EQ(fixture.failure("recordings.cancelTranscriptionRetry", { { "operationId", uuidText(running) } }),
        ControlFailure("stale_operation", "This retry operation is no longer active."));
}

TEST(RetryOperationsTest, TheIdleGuardNamesTheRetryThenTheAccountThenTheCapture)
{
    RetryRouter fixture;
    // The retry comes first because it would be refused once the recording phase is entered.
    fixture.heldRetry();
    fixture.session->setIsAccountTransitioning(true);
    fixture.enterPhase(RecordingPhase::recording);
    // All three blockers are present here. The steps below remove the retry and then the account
    // change, so each failure shows which blocker is next in rank.
    EXPECT_EQ(fixture.failure("recording.start"), ControlFailure("busy", "Wait for transcription retry to settle."));

    fixture.driver->release(Member::retryTranscription);
    ASSERT_TRUE(settle(*fixture.session));
    EXPECT_EQ(fixture.failure("recording.start"), ControlFailure("busy", "Wait for the account change to finish."));
    fixture.session->setIsAccountTransitioning(false);
    EXPECT_EQ(fixture.failure("recording.start"), ControlFailure("busy", "Finish or cancel the active recording first."));
}
