// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisControlIntegration/protocol/ControlRequest.h>
#include <QuorvantisControlIntegration/protocol/ControlResponse.h>
#include <QuorvantisControlIntegration/router/ControlEnvelope.h>

#include <QuorvantisFoundation/Json.h>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

// Checks the JSON envelope of the control protocol in both directions: request text into
// ControlRequest, the version check on it, and ControlResponse out to text and back. Unreadable
// input ends in a JsonError from parse, while a readable request with a wrong version passes parse
// and is refused with a ControlFailure by controlEnvelope::check. Tests share no state.
TEST(ControlEnvelopeTest, ReadsARequestWithAllFourKeys)
{
    const ControlRequest request = ControlRequest::parse(R"({"version":1,"id":"a","operation":"status","parameters":{},"extra":3})");
    EXPECT_EQ(request, (ControlRequest { .version = 1, .id = "a", .operation = "status", .parameters = {} }));

    // Version 1.0 is still the integer 1, and a parameter given as null stays in the map, so later
    // validation can tell it from a missing one.
    const ControlRequest withNull = ControlRequest::parse(R"({"version":1.0,"id":"a","operation":"x","parameters":{"enabled":null}})");
    EXPECT_EQ(withNull.version, 1);
    ASSERT_TRUE(withNull.parameters.contains("enabled"));
    EXPECT_TRUE(withNull.parameters.value("enabled").isNull());
}

// Every integer version reads as it is, so that the envelope check answers each but 1 as
// unsupported; a number that is no integer of 64 bits cannot be read.
TEST(ControlEnvelopeTest, AnyIntegerVersionReadsAndOnlyOneIsSupported)
{
    // Several rows lie beyond 32 bits: cut to that width, 4294967296 would become 0 and
    // -4294967297 would become -1. The last row is the lowest 64-bit value.
    const struct {
        const char *version;
        qint64 read;
    } integers[] = {
        {"1", 1},
        {"2", 2},
        {"0", 0},
        {"-1", -1},
        {"4294967296", 4294967296},
        {"-4294967297", -4294967297},
        {"9007199254740992", 9007199254740992},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
    };
    for (const auto &row : integers) {
        SCOPED_TRACE(row.version);
        const ControlRequest request = ControlRequest::parse(
            QByteArray(R"({"version":)") + row.version + R"(,"id":"a","operation":"status","parameters":{}})");
        EXPECT_EQ(request.version, row.read);
        // Stays empty when check returns without throwing, which is the expected outcome for
        // version 1 alone.
        std::optional<ControlFailure> refusal;
        try {
            controlEnvelope::check(request);
        } catch (const ControlFailure &failure) {
            refusal = failure;
        }
        EXPECT_EQ(refusal, row.read == 1 ? std::nullopt
                                         : std::optional(ControlFailure("unsupported_version", "Use control protocol version 1.")));
    }
    // The first number is 2^63, one more than a qint64 can hold. These fail in parse, so they
    // never get as far as the unsupported_version answer.
    for (const char *version : {"9223372036854775808", "1e19", "-1e300"}) {
        EXPECT_THROW(ControlRequest::parse(QByteArray(R"({"version":)") + version
                         + R"(,"id":"a","operation":"status","parameters":{}})"),
            JsonError)
            << version;
    }
}

TEST(ControlEnvelopeTest, RefusesARequestThatLacksAKeyOrHasAWrongType)
{
    // Each row breaks one rule: a missing key, a version that is text or has a fraction, an id,
    // operation or parameters of the wrong type, an array as root, a byte that is not valid UTF-8,
    // and text that is not JSON. The row with \xff is an ordinary literal because a raw one would
    // keep the escape as four characters.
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

// Qt's own reader drops a byte-order mark at the start of a text, which would cost a client the
// id it matches its answer by.
TEST(ControlEnvelopeTest, ATextThatBeginsWithAByteOrderMarkKeepsIt)
{
    const QString marked = QStringLiteral(u"\uFEFFabc");
    // The literal is split because a hex escape takes in every hex digit that follows, and "abc"
    // are hex digits.
    const QByteArray inUtf8 = QByteArray("\xEF\xBB\xBF") + "abc";
    // The mark arrives once as raw UTF-8 bytes and once as a JSON escape; both must read as the
    // same string.
    for (const QByteArray &text : { inUtf8, QByteArray("\\ufeffabc") }) {
        SCOPED_TRACE(text.constData());
        const ControlRequest request = ControlRequest::parse(R"({"version":1,"id":")" + text
            + R"(","operation":"recordings.get","parameters":{"id":")" + text + R"("}})");
        EXPECT_EQ(request.id, marked);
        EXPECT_EQ(request.parameters.value("id"), ControlValue(marked));
    }

    const ControlResponse response = ControlResponse::failure(marked, ControlFailure("not_found", "Not here."));
    // The mark is written as its three bytes and not as an escape.
    EXPECT_TRUE(response.serialized().contains("\"id\":\"" + inUtf8 + "\""));
    EXPECT_EQ(ControlResponse::parse(response.serialized()), response);
}

TEST(ControlEnvelopeTest, RequestWritesAllFourKeysAndReadsBack)
{
    const ControlRequest request { .version = 1, .id = "é", .operation = "recordings.list", .parameters = { { "limit", 25 } } };
    EXPECT_EQ(ControlRequest::fromJson(request.toJson()), request);
    // QJsonObject sorts its keys, so this order is alphabetical and not that of the struct.
    EXPECT_EQ(request.toJson().keys(), (QStringList { "id", "operation", "parameters", "version" }));
}

TEST(ControlEnvelopeTest, ResponsesCarryEitherResultOrError)
{
    const QJsonObject success = ControlResponse::success("a", ControlValue::Object { { "n", 3 } }).toJson();
    // Exactly one of result and error is written: the key that does not apply is left out, not set
    // to null.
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
    // An error object with a code but no message is refused as a whole.
    EXPECT_THROW(ControlResponse::parse(R"({"version":1,"id":"a","ok":false,"error":{"code":"x"}})"), JsonError);
}
