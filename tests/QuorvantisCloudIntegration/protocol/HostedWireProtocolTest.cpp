// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisCloudIntegration/protocol/HostedWireProtocol.h>

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace hosted_wire_protocol_test {

// Tests compare these sentences in full with what productErrorOf() returns, so rewording a message
// in the product fails them. An accepted value is expected to give an empty string instead.
const std::string kUnsupportedProtocol =
    "This hosted API uses an unsupported recording protocol. Update Quorvantis or choose a compatible API.";
const std::string kUnsupportedCapabilities = "This hosted API does not support the required recording capabilities.";
const std::string kIncomplete = "The hosted API returned incomplete recording protocol metadata.";

// Text that does not parse yields an empty object here, not an error. A typo in a test's JSON
// would therefore look to metadata() like a service that advertises nothing.
QJsonObject objectOf(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// The result holds `others` + 4 names, so 28 gives 32 and 29 gives 33. The numbered suffix keeps
// the added names distinct, so that a long list does not break the rule against duplicates as
// well.
QStringList requiredPlus(qsizetype others)
{
    QStringList capabilities = HostedWireProtocol::current().capabilities;
    for (qsizetype index = 0; index < others; ++index)
        capabilities << QStringLiteral("optional-%1").arg(index);
    return capabilities;
}

TEST(HostedWireProtocolTest, TheClientSpeaksVersionOneWithTheFourRequiredCapabilities)
{
    const HostedWireProtocol current = HostedWireProtocol::current();
    EXPECT_EQ(current.wireVersion, QStringLiteral("1.0"));
    EXPECT_EQ(current.capabilities, QStringList({QStringLiteral("version-negotiation"), QStringLiteral("pcm-s16le-24000-mono"),
                                                 QStringLiteral("audio-ack"), QStringLiteral("session-authorize")}));
    EXPECT_EQ(current.validated(), current);
    // Equality looks at the order of the capabilities too.
    HostedWireProtocol reordered = current;
    std::reverse(reordered.capabilities.begin(), reordered.capabilities.end());
    EXPECT_NE(reordered, current);
}

TEST(HostedWireProtocolTest, OnlyAWholeVersionOneIsSupported)
{
    struct Row {
        const char *version;
        bool accepted;
    };
    // The major number has to be exactly 1, and a minor number of four digits passes while leading
    // zeros do not. The rows with line feeds catch a pattern whose end anchor also matches before
    // a final line feed. The last row starts with a full-width digit one, which a check for any
    // Unicode digit would let through.
    for (const Row &row : {Row{"1.0", true}, Row{"1.9999", true}, Row{"01.0", false}, Row{"1.00", false}, Row{"1", false},
                           Row{"1.0.0", false}, Row{"10000.0", false}, Row{"2.0", false}, Row{"0.1", false},
                           Row{"1.0\n", false}, Row{"\n1.0", false}, Row{"１.0", false}}) {
        // The capabilities are the client's own, so the version alone decides each row.
        const HostedWireProtocol advertised{QString::fromUtf8(row.version), HostedWireProtocol::current().capabilities};
        EXPECT_EQ(productErrorOf([&] { advertised.validated(); }), row.accepted ? std::string() : kUnsupportedProtocol)
            << row.version;
    }
}

TEST(HostedWireProtocolTest, CapabilitiesMustBeFewDistinctWellFormedAndIncludeTheRequiredOnes)
{
    QStringList duplicate = requiredPlus(0);
    duplicate << QStringLiteral("audio-ack");
    QStringList capitalised = requiredPlus(0);
    capitalised << QStringLiteral("Audio-ack");
    QStringList longest = requiredPlus(0);
    longest << QStringLiteral("a").repeated(64);
    QStringList tooLong = requiredPlus(0);
    tooLong << QStringLiteral("a").repeated(65);
    // One optional name goes in before the required one comes out, which leaves four names. A
    // check that only counted them would accept this list.
    QStringList withoutAuthorize = requiredPlus(1);
    withoutAuthorize.removeAll(QStringLiteral("session-authorize"));
    QStringList reordered = requiredPlus(2);
    std::reverse(reordered.begin(), reordered.end());
    struct Row {
        const char *name;
        QStringList capabilities;
        bool accepted;
    };
    // The limit lies between 32 and 33 names, and between 64 and 65 characters for one name. The
    // refused rows up to the line feed keep all four required names and break a single rule each,
    // so a failure points to that rule.
    const Row rows[] = {
        {"required and 28 others", requiredPlus(28), true},
        {"any order", reordered, true},
        {"64 characters", longest, true},
        {"33 names", requiredPlus(29), false},
        {"a duplicate", duplicate, false},
        {"an upper-case letter", capitalised, false},
        {"65 characters", tooLong, false},
        {"a digit first", requiredPlus(0) << QStringLiteral("1st"), false},
        {"empty name", requiredPlus(0) << QString(), false},
        {"a line feed after a name", requiredPlus(0) << QStringLiteral("extra\n"), false},
        {"without session-authorize", withoutAuthorize, false},
        {"none", {}, false},
    };
    for (const Row &row : rows) {
        const HostedWireProtocol advertised{QStringLiteral("1.0"), row.capabilities};
        EXPECT_EQ(productErrorOf([&] { advertised.validated(); }), row.accepted ? std::string() : kUnsupportedCapabilities)
            << row.name;
    }
    // The version is checked first.
    EXPECT_EQ(productErrorOf([] { HostedWireProtocol{QStringLiteral("2.0"), {}}.validated(); }), kUnsupportedProtocol);
}

TEST(HostedWireProtocolTest, AnAdvertisementNeedsBothMembersOfTheRightTypes)
{
    // With neither member present the service has advertised nothing, which is an empty result and
    // not an error, whatever else the object holds.
    EXPECT_EQ(HostedWireProtocol::metadata({}), std::nullopt);
    EXPECT_EQ(HostedWireProtocol::metadata(objectOf(R"({"account":{"id":"a"}})")), std::nullopt);
    EXPECT_EQ(HostedWireProtocol::metadata(HostedWireProtocol::current().toJson()), HostedWireProtocol::current());

    // One of the two members is enough to count as an advertisement, even when its value is null,
    // and it must then be complete. The last row lists all four required names before the 5, so
    // skipping the wrong element instead of refusing it would produce an acceptable protocol.
    for (const char *json : {R"({"wireVersion":"1.0"})", R"({"wireVersion":"1.0","capabilities":null})",
                             R"({"capabilities":["audio-ack"]})", R"({"wireVersion":null})",
                             R"({"wireVersion":1.0,"capabilities":[]})", R"({"wireVersion":"1.0","capabilities":"audio-ack"})",
                             R"({"wireVersion":"1.0","capabilities":["version-negotiation","pcm-s16le-24000-mono","audio-ack","session-authorize",5]})"}) {
        EXPECT_EQ(productErrorOf([&] { HostedWireProtocol::metadata(objectOf(json)); }), kIncomplete) << json;
    }
    // Complete but unacceptable: validated()'s own sentence.
    EXPECT_EQ(productErrorOf([] { HostedWireProtocol::metadata(objectOf(R"({"wireVersion":"2.0","capabilities":[]})")); }),
              kUnsupportedProtocol);
}

TEST(HostedWireProtocolTest, TheJsonFormChecksTypesButNotValidity)
{
    // This value breaks the version rule and the capability rules at once and still survives the
    // round trip, because fromJson() leaves those rules to validated().
    const HostedWireProtocol unsupported{QStringLiteral("7.3"), {QStringLiteral("Whatever"), QStringLiteral("Whatever")}};
    EXPECT_EQ(HostedWireProtocol::fromJson(unsupported.toJson()), unsupported);
    // The same object makes metadata() fail with kIncomplete; called directly, fromJson() reports
    // the decoder's own error.
    EXPECT_THROW(HostedWireProtocol::fromJson(objectOf(R"({"wireVersion":"1.0","capabilities":null})")), JsonError);
    EXPECT_THROW(HostedWireProtocol::fromJson(objectOf(R"({"wireVersion":["1.0"],"capabilities":[]})")), JsonError);
}

TEST(HostedWireProtocolTest, StartFieldsAreTheClientsOwnAndOnlyAfterTheAdvertisedProtocolPasses)
{
    // The message already carries both members with other values, so the test can tell replacing
    // them from merging the lists or from filling in only what is absent.
    const QJsonObject message = objectOf(R"({"type":"start","capabilities":["provider-selection"],"wireVersion":"1.9"})");
    const HostedWireProtocol advertised{QStringLiteral("1.7"), requiredPlus(3)};
    const QJsonObject started = advertised.addingStartFields(message);
    // The advertised 1.7 and its three optional names serve only for the check. The start message
    // says 1.0 with the client's four names in their order.
    EXPECT_EQ(started, objectOf(R"({"type":"start","wireVersion":"1.0","capabilities":)"
                                R"(["version-negotiation","pcm-s16le-24000-mono","audio-ack","session-authorize"]})"));

    const HostedWireProtocol invalid{QStringLiteral("1.0"), {QStringLiteral("audio-ack")}};
    QJsonObject unchanged = message;
    // The assignment takes place only if addingStartFields() returns, so an equal `unchanged`
    // afterwards shows that the call threw before giving a message and left its argument alone.
    EXPECT_EQ(productErrorOf([&] { unchanged = invalid.addingStartFields(unchanged); }), kUnsupportedCapabilities);
    EXPECT_EQ(unchanged, message);
}

} // namespace hosted_wire_protocol_test
