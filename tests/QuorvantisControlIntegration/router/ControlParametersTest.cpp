// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisControlIntegration/router/ControlParameters.h>

#include <QuorvantisControlIntegration/protocol/ControlFailure.h>

#include <gtest/gtest.h>

namespace {

// Checks the validators that operations use to read their parameters: integer, boolean, string and
// keys. Each takes the parameter map, returns the value or throws a ControlFailure, and refusal
// turns that throw into its message after checking the code. An empty string from refusal means
// that the validation passed.
QString refusal(const std::function<void()> &validation)
{
    try {
        validation();
    } catch (const ControlFailure &failure) {
        EXPECT_EQ(failure.code(), "invalid_parameters");
        return failure.message();
    }
    return {};
}

}

TEST(ControlParametersTest, Integer)
{
    const auto limit = [](const ControlValue &value) {
        // The fallback is 25 and the range runs from 1 to 100, both ends included.
        return controlParameters::integer({ { "limit", value } }, "limit", 25, 1, 100);
    };
    EXPECT_EQ(limit(100), 100);
    EXPECT_EQ(limit(7.0), 7);
    // The fallback is returned as it is: 250 lies above the upper limit and still comes back.
    EXPECT_EQ(controlParameters::integer({}, "limit", 250, 1, 100), 250);
    // An explicit null is refused and does not select the fallback. Text and true are not
    // converted to numbers, and 7.5 fails where 7.0 passed.
    for (const ControlValue &refused : { ControlValue(101), ControlValue(0), ControlValue(7.5), ControlValue(),
             ControlValue("7"), ControlValue(true), ControlValue(std::numeric_limits<double>::infinity()) })
        EXPECT_EQ(refusal([&] { limit(refused); }), "An in-range integer is required for limit.");
}

TEST(ControlParametersTest, Boolean)
{
    EXPECT_TRUE(controlParameters::boolean({}, "includeText", true));
    EXPECT_FALSE(controlParameters::boolean({ { "includeText", false } }, "includeText", true));
    // As with integers, only a missing key gives the fallback; null, 1 and "true" are refused.
    for (const ControlValue &refused : { ControlValue(), ControlValue(1), ControlValue("true") })
        EXPECT_EQ(refusal([&] { controlParameters::boolean({ { "includeText", refused } }, "includeText", true); }),
            "A boolean is required for includeText.");
}

TEST(ControlParametersTest, StringIsMeasuredInUtf8BytesAndNeverTrimmed)
{
    // U+00E9 takes two bytes in UTF-8, so 256 of them make 512 bytes and pass, while size() counts
    // 256 characters. One more "x" makes 513 bytes and is refused below.
    EXPECT_EQ(controlParameters::string({ { "id", QString(256, QChar(0x00e9)) } }, "id").size(), 256);
    EXPECT_EQ(controlParameters::string({ { "id", " a " } }, "id"), " a ");
    for (const ControlValue &refused : { ControlValue(QString(256, QChar(0x00e9)) + "x"), ControlValue(""),
             ControlValue(), ControlValue(3) })
        EXPECT_EQ(refusal([&] { controlParameters::string({ { "id", refused } }, "id"); }),
            "A non-empty string is required for id.");
    EXPECT_EQ(refusal([] { controlParameters::string({}, "id"); }), "A non-empty string is required for id.");
}

TEST(ControlParametersTest, Keys)
{
    EXPECT_EQ(refusal([] { controlParameters::keys({}, {}); }), QString());
    EXPECT_EQ(refusal([] { controlParameters::keys({ { "limit", 1 } }, { "limit", "offset" }); }), QString());
    // One unknown key is enough for a refusal, and the message does not name it.
    EXPECT_EQ(refusal([] { controlParameters::keys({ { "limt", 1 } }, { "limit" }); }), "An unsupported parameter was provided.");
}
