// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/QuorvantisControlIntegration/ControlRouterFixture.h>
#include <tests/QuorvantisProduct/session/LibraryOperationTestSupport.h>

#include <QuorvantisFoundation/Uuid.h>

namespace {

// Checks the operations that refresh, rename and delete in the Library. An accepted call answers
// at once with a running status, while the driver is reached later, so the tests first read the
// answer and then wait with runUntil for the driver call. Refusals are compared as whole
// ControlFailure values, code and sentence together. Most tests start from LibraryRouter, whose
// Library already holds recording "a"; the unavailable cases build a router directly over a
// placeholder session.
const ControlFailure titleRequired("invalid_parameters", "Provide a recording title of 1–200 UTF-16 units after trimming.");

// A router over a session whose Library holds one saved recording "a".
struct LibraryRouter : ControlRouterFixture {
    // The Library is sent during construction, so "a" can be found by the first call of a test,
    // while an id such as "b" is answered with not_found.
    LibraryRouter() { driver->sendEvent(DriverEvent::library({ savedRecording("a", RecordingTranscriptionState::complete, "Hello") })); }
};

}

TEST(LibraryChangesTest, RefreshAnswersWithTheRunningStatus)
{
    LibraryRouter fixture;
    const ControlValue::Object answer = fixture.result("recordings.refresh");
    EXPECT_EQ(answer.value("accepted"), ControlValue(true));
    const ControlValue::Object refresh = *answer.value("refresh").object();
    EXPECT_EQ(refresh.value("state"), ControlValue("running"));
    // The id in the answer has to be the one the session holds for this refresh, so that a client
    // can match a later status to its own request.
    EXPECT_EQ(refresh.value("operationId"), ControlValue(uuidText(*fixture.session->libraryRefresh().operationId)));
    // Accepted means the refresh was started, not that the driver has been called; the count
    // reaches 1 once the event loop has run.
    ASSERT_TRUE(runUntil([&fixture] { return fixture.callsOf(Member::refresh) == 1; }));
    EXPECT_EQ(fixture.failure("recordings.refresh", { { "force", true } }),
        ControlFailure("invalid_parameters", "An unsupported parameter was provided."));
}

TEST(LibraryChangesTest, RefreshRefusalsOfTheSession)
{
    LibraryRouter recording;
    // The Library itself is ready here, so the phase is what causes the refusal.
    recording.enterPhase(RecordingPhase::recording);
    EXPECT_EQ(recording.failure("recordings.refresh"), ControlFailure("busy", "Wait for recording or the account operation to finish."));

    LibraryRouter hosted;
    // Two conditions are combined: an account that is not signed in, and hosted mode, set next.
    // The refusal speaks of the hosted Library in particular.
    hosted.session->setAccount(ProductAccount { .name = "Local account" });
    hosted.session->setPreferences([] {
        ProductPreferences preferences;
        inHostedMode(preferences);
        return preferences;
    }());
    EXPECT_EQ(hosted.failure("recordings.refresh"), ControlFailure("not_signed_in", "Sign in before refreshing the hosted Library."));

    PlaceholderFixture placeholder;
    // This router has no ControlRouterFixture around it, so requests are written out in full and
    // the error is read straight from the response.
    ControlRouter router(placeholder.session);
    EXPECT_EQ(router.handle({ .version = 1, .id = "p", .operation = "recordings.refresh", .parameters = {} }).error,
        ControlFailure("unavailable", "Library refresh is not available in this app context."));
    EXPECT_EQ(router.handle({ .version = 1, .id = "p", .operation = "recordings.delete", .parameters = { { "id", "a" } } }).error,
        ControlFailure("unavailable", "Library changes are not available in this app context."));
}

TEST(LibraryChangesTest, RenameAndDeleteAnswerWithTheMutationStatus)
{
    // Each row names the driver member its operation must reach and the kind shown in the status.
    // The rename title has spaces on both sides and is still accepted, because the length limit
    // applies after trimming: "Minutes" counts as 7 units.
    struct Case {
        const char *operation;
        ControlValue::Object parameters;
        Member member;
        QString kind;
    } const cases[] = {
        { "recordings.rename", { { "id", "a" }, { "title", "  Minutes  " } }, Member::rename, "rename" },
        { "recordings.delete", { { "id", "a" } }, Member::deleteRecording, "delete" },
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.operation);
        LibraryRouter fixture;
        const ControlValue::Object answer = fixture.result(item.operation, item.parameters);
        EXPECT_EQ(answer.value("accepted"), ControlValue(true));
        // The status describes the mutation just started, so it is read before the event loop gets
        // a chance to finish it.
        const ControlValue::Object mutation = *answer.value("mutation").object();
        EXPECT_EQ(mutation.value("kind"), ControlValue(item.kind));
        EXPECT_EQ(mutation.value("recordingId"), ControlValue("a"));
        EXPECT_EQ(mutation.value("state"), ControlValue("running"));
        ASSERT_TRUE(runUntil([&fixture, &item] { return fixture.callsOf(item.member) == 1; }));
    }
}

TEST(LibraryChangesTest, MutationRefusals)
{
    // The rows cover a missing, mistyped, empty and blank title, all with the same refusal. The
    // blank one mixes an ideographic space, U+3000, with a plain one, so trimming has to remove
    // more than ASCII spaces. In the last row title is a key that rename takes but delete does
    // not.
    struct Case {
        const char *name;
        const char *operation;
        ControlValue::Object parameters;
        ControlFailure refusal;
    } const cases[] = {
        { "no title", "recordings.rename", { { "id", "a" } }, titleRequired },
        { "title not a text", "recordings.rename", { { "id", "a" }, { "title", 5 } }, titleRequired },
        { "empty title", "recordings.rename", { { "id", "a" }, { "title", "" } }, titleRequired },
        { "blank title", "recordings.rename", { { "id", "a" }, { "title", "\u3000 " } }, titleRequired },
        { "no id", "recordings.rename", { { "title", "New" } },
            ControlFailure("invalid_parameters", "A non-empty string is required for id.") },
        { "unknown id", "recordings.delete", { { "id", "b" } },
            ControlFailure("not_found", "The recording is not in this account's Library.") },
        { "extra key", "recordings.delete", { { "id", "a" }, { "title", "x" } },
            ControlFailure("invalid_parameters", "An unsupported parameter was provided.") },
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        LibraryRouter fixture;
        EXPECT_EQ(fixture.failure(item.operation, item.parameters), item.refusal);
        // An idle state shows that the refused call did not leave a mutation behind.
        EXPECT_EQ(fixture.session->libraryMutation().state, LibraryMutationStatus::State::idle);
    }

    LibraryRouter busy;
    // A paused recording blocks changes too. The id exists, so not_found cannot be the reason for
    // the refusal.
    busy.enterPhase(RecordingPhase::paused);
    EXPECT_EQ(busy.failure("recordings.delete", { { "id", "a" } }),
        ControlFailure("busy", "Wait for recording, Library work or the account operation to finish."));
}
