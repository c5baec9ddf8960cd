// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisControlIntegration/protocol/ControlRequest.h>
#include <QuorvantisControlIntegration/protocol/ControlResponse.h>

#include <QuorvantisFoundation/Json.h>

#include <gtest/gtest.h>

TEST(ControlEnvelopeTest, ReadsARequestWithAllFourKeys)
{
    const ControlRequest request = ControlRequest::parse(R"({"version":1,"id":"a","operation":"status","parameters":{},"extra":3})");
    EXPECT_EQ(request, (ControlRequest { .version = 1, .id = "a", .operation = "status", .parameters = {} }));

    const ControlRequest withNull = ControlRequest::parse(R"({"version":1.0,"id":"a","operation":"x","parameters":{"enabled":null}})");
    EXPECT_EQ(withNull.version, 1);
    ASSERT_TRUE(withNull.parameters.contains("enabled"));
    EXPECT_TRUE(withNull.parameters.value("enabled").isNull());
}

TEST(ControlEnvelopeTest, RefusesARequestThatLacksAKeyOrHasAWrongType)
{
    const char *unreadable[] = {
        R"({"version":1,"id":"a","operation":"status"})",
        R"({"version":"1","id":"a","operation":"status","parameters":{}})",
        R"({"version":1.5,"id":"a","operation":"status","parameters":{}})",
        R"({"version":1,"id":1,"operation":"status","parameters":{}})",
        R"({"version":1,"id":"a","operation":null,"parameters":{}})",
        R"({"version":1,"id":"a","operation":"status","parameters":[]})",
        R"([{"version":1,"id":"a","operation":"status","parameters":{}}])",
        "{\"version\":1,\"id\":\"\xff\",\"operation\":\"status\",\"parameters\":{}}",
        "not json",
    };
    for (const char *text : unreadable)
        EXPECT_THROW(ControlRequest::parse(text), JsonError) << text;
}

TEST(ControlEnvelopeTest, RequestWritesAllFourKeysAndReadsBack)
{
    const ControlRequest request { .version = 1, .id = "é", .operation = "recordings.list", .parameters = { { "limit", 25 } } };
    EXPECT_EQ(ControlRequest::fromJson(request.toJson()), request);
    EXPECT_EQ(request.toJson().keys(), (QStringList { "id", "operation", "parameters", "version" }));
}

TEST(ControlEnvelopeTest, ResponsesCarryEitherResultOrError)
{
    const QJsonObject success = ControlResponse::success("a", ControlValue::Object { { "n", 3 } }).toJson();
    EXPECT_EQ(success.keys(), (QStringList { "id", "ok", "result", "version" }));
    EXPECT_EQ(ControlResponse::success("a", ControlValue::Object { { "n", 3 } }).serialized(),
        R"({"id":"a","ok":true,"result":{"n":3},"version":1})");

    const ControlResponse failure = ControlResponse::failure("b", ControlFailure("busy", "Wait."));
    EXPECT_EQ(failure.toJson().keys(), (QStringList { "error", "id", "ok", "version" }));
    EXPECT_EQ(ControlResponse::parse(failure.serialized()), failure);
}

TEST(ControlEnvelopeTest, ANullResultOrErrorReadsAsAbsent)
{
    const ControlResponse response = ControlResponse::parse(R"({"version":1,"id":"a","ok":true,"result":null,"error":null})");
    EXPECT_FALSE(response.result);
    EXPECT_FALSE(response.error);
    EXPECT_THROW(ControlResponse::parse(R"({"version":1,"id":"a","ok":false,"error":{"code":"x"}})"), JsonError);
}
