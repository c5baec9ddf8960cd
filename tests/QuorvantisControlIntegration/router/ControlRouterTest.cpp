// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisControlIntegration/router/ControlRouter.h>

#include <tests/support/EventLoop.h>

#include <gtest/gtest.h>

namespace {

ControlResponse handled(int version, const QString &id)
{
    ControlRouter router;
    return router.handle({ .version = version, .id = id, .operation = "status", .parameters = {} });
}

}

TEST(ControlRouterTest, EnvelopeChecksEchoTheIdAsReceived)
{
    const QString twoByteCharacters(64, QChar(0x00e9));
    struct Case {
        int version;
        QString id;
        QString code;
    } const cases[] = {
        { 2, "a", "unsupported_version" },
        { 1, "", "invalid_request" },
        { 1, QString(129, u'x'), "invalid_request" },
        { 1, twoByteCharacters + "x", "invalid_request" },
        { 1, QString(128, u'x'), "unknown_operation" },
        { 1, twoByteCharacters, "unknown_operation" },
    };
    for (const Case &item : cases) {
        const ControlResponse response = handled(item.version, item.id);
        EXPECT_EQ(response.id, item.id);
        EXPECT_FALSE(response.ok);
        ASSERT_TRUE(response.error);
        EXPECT_EQ(response.error->code(), item.code) << item.id.size();
    }
    EXPECT_EQ(handled(2, "a").error->message(), "Use control protocol version 1.");
    EXPECT_EQ(handled(1, "").error->message(), "A request ID of 1–128 bytes is required.");
}

TEST(ControlRouterTest, EveryOperationIsUnknownUntilTheTableIsFilled)
{
    ControlRouter router;
    const ControlRequest request { .version = 1, .id = "a", .operation = "status", .parameters = {} };
    const ControlResponse response = waitForTask(router.handleAwaitingCompletion(request));
    EXPECT_EQ(response, ControlResponse::failure("a",
        ControlFailure("unknown_operation", "This operation is not supported by the candidate app.")));
}
