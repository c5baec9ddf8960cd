// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/QuorvantisControlIntegration/ControlRouterFixture.h>

#include <tests/support/EventLoop.h>

#include <cmath>

// Sends requests straight to the fixture's router and compares whole responses, or a failure's
// code, with what is expected. The tests follow a request through the envelope checks, an
// operation that throws, and the entry that may wait for completion.
TEST(ControlRouterTest, EnvelopeChecksEchoTheIdAsReceived)
{
    ControlRouterFixture fixture;
    // U+00E9 takes two bytes in UTF-8, so 64 of them make exactly 128 bytes and pass. Adding "x"
    // gives 129 bytes in a string of only 65 characters, which shows that the limit counts bytes.
    const QString twoByteCharacters(64, QChar(0x00e9));
    struct Case {
        int version;
        QString id;
        ControlFailure failure;
    } const cases[] = {
        { 2, "a", ControlFailure("unsupported_version", "Use control protocol version 1.") },
        { 1, "", ControlFailure("invalid_request", "A request ID of 1–128 bytes is required.") },
        { 1, QString(129, u'x'), ControlFailure("invalid_request", "A request ID of 1–128 bytes is required.") },
        { 1, twoByteCharacters + "x", ControlFailure("invalid_request", "A request ID of 1–128 bytes is required.") },
        { 1, QString(128, u'x'), ControlFailure("unknown_operation", "This operation is not supported by the candidate app.") },
        { 1, twoByteCharacters, ControlFailure("unknown_operation", "This operation is not supported by the candidate app.") },
    };
    for (const Case &item : cases) {
        // The router knows "status" but not "Status". The rejected rows use the unknown name too,
        // so version and ID must be checked before the operation is looked up.
        const ControlResponse response
            = fixture.router.handle({ .version = item.version, .id = item.id, .operation = "Status", .parameters = {} });
        EXPECT_EQ(response, ControlResponse::failure(item.id, item.failure)) << item.id.size();
    }
}

TEST(ControlRouterTest, AnErrorOtherThanAControlFailureIsAnsweredAsOperationFailed)
{
    ControlRouterFixture fixture;
    RecordingItem unwritable = recordingItem("r1");
    unwritable.duration = std::nan("");
    fixture.driver->sendEvent(DriverEvent::library({ unwritable }));
    const ControlFailure failure = fixture.failure("recordings.get", { { "id", "r1" } });
    EXPECT_EQ(failure.code(), "operation_failed");
    EXPECT_FALSE(failure.message().isEmpty());
}

TEST(ControlRouterTest, TheServersEntryAnswersOtherOperationsAtOnce)
{
    ControlRouterFixture fixture;
    const ControlRequest request { .version = 1, .id = "a", .operation = "preferences.get", .parameters = {} };
    QCoro::Task<ControlResponse> handled = fixture.router.handleAwaitingCompletion(request);
    // No event loop has run yet, so the task is ready only if handling never suspended.
    EXPECT_TRUE(handled.isReady());
    EXPECT_EQ(waitForTask(std::move(handled)), fixture.router.handle(request));
}
