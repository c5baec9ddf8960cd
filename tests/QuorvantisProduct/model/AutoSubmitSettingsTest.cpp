// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/AutoSubmitSettings.h>
#include <QuorvantisProduct/model/ProductPreferences.h>

#include <tests/support/ThrownError.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Checks which applications may have an auto-submit rule, how many rules are allowed, and which
// key is chosen for a paste destination. Validation is tested through the error it throws: an
// empty optional from thrownDescription means that the rules were accepted. Key lookup is tested
// on stored preferences that never went through validation, so it has to hold its own against bad
// entries. A bad identifier and too many rules give this same message.
const QString kRulesMessage = u"Choose up to 64 applications with valid bundle identifiers for auto-submit."_s;

struct IdentifierCase {
    const char *name;
    QString identifier;
    bool valid;
};

// 255 characters is the longest identifier accepted and 256 the first refused. The trailing
// newline has its own row because a regular expression ending in $ can match just before a final
// newline.
const IdentifierCase kIdentifiers[] = {
    {"oneLetter", u"a"_s, true},
    {"oneDigit", u"7"_s, true},
    {"reverseDns", u"org.kde.kate"_s, true},
    {"hyphensAndDots", u"A-b.C-9"_s, true},
    {"maximumLength", QString(255, u'a'), true},
    {"empty", QString(), false},
    {"leadingDot", u".a"_s, false},
    {"leadingHyphen", u"-a"_s, false},
    {"underscore", u"a_b"_s, false},
    {"space", u"a b"_s, false},
    {"trailingNewline", u"a\n"_s, false},
    {"executablePath", u"exe:/usr/bin/vim"_s, false},
    {"nonAsciiLetter", u"caf\u00E9"_s, false},
    {"overLength", QString(256, u'a'), false},
};

class BundleIdentifierRule : public testing::TestWithParam<IdentifierCase> {};

TEST_P(BundleIdentifierRule, AcceptsOnlyAsciiReverseDnsNames)
{
    EXPECT_EQ(AutoSubmitSettings::validBundleIdentifier(GetParam().identifier), GetParam().valid);
    // A single rule stays far below the count limit, so an error here can come only from the
    // identifier. This ties validate() to the same answer as validBundleIdentifier().
    const AutoSubmitRules rules { {GetParam().identifier, ProductSubmitKey::enter} };
    const std::optional<QString> expected = GetParam().valid ? std::nullopt : std::optional(kRulesMessage);
    EXPECT_EQ(thrownDescription([&] { AutoSubmitSettings::validate(rules); }), expected);
}

INSTANTIATE_TEST_SUITE_P(AutoSubmitSettings, BundleIdentifierRule, testing::ValuesIn(kIdentifiers),
                         [](const auto &info) { return std::string(info.param.name); });

// The index makes each identifier distinct, so the map really holds count entries: 65 gives app0
// to app64.
AutoSubmitRules rulesFor(int count, ProductSubmitKey key)
{
    AutoSubmitRules rules;
    for (int index = 0; index < count; ++index)
        rules.insert(u"org.example.app%1"_s.arg(index), key);
    return rules;
}

TEST(AutoSubmitSettings, AllowsAtMost64RulesCountingThoseSetToOff)
{
    EXPECT_EQ(AutoSubmitSettings::maximumApplications, 64);
    EXPECT_EQ(thrownDescription([] { AutoSubmitSettings::validate({}); }), std::nullopt);
    EXPECT_EQ(thrownDescription([] { AutoSubmitSettings::validate(rulesFor(64, ProductSubmitKey::commandEnter)); }),
              std::nullopt);
    EXPECT_EQ(thrownDescription([] { AutoSubmitSettings::validate(rulesFor(65, ProductSubmitKey::enter)); }),
              kRulesMessage);
    // Inserting app0 again replaces its key and adds no entry. The map still has 65 rules, only
    // one of them active, and is refused, so rules set to off count towards the limit.
    AutoSubmitRules mostlyOff = rulesFor(65, ProductSubmitKey::off);
    mostlyOff.insert(u"org.example.app0"_s, ProductSubmitKey::enter);
    EXPECT_EQ(thrownDescription([&] { AutoSubmitSettings::validate(mostlyOff); }), kRulesMessage);
}

TEST(AutoSubmitSettings, KeyComesOnlyFromTheRuleSpelledLikeTheDestination)
{
    ProductPreferences preferences;
    preferences.autoPaste = true;
    // Two identifiers differ only in case and carry different keys, which shows up any lookup that
    // ignores case. The one with an underscore breaks the identifier rule but is stored all the
    // same.
    preferences.autoSubmitRules = {
        {u"org.example.Chat"_s, ProductSubmitKey::enter},
        {u"org.example.chat"_s, ProductSubmitKey::commandEnter},
        {u"org.example.Quiet"_s, ProductSubmitKey::off},
        {u"org.example_Snap"_s, ProductSubmitKey::enter},
    };
    ProductPreferences withoutAutoPaste = preferences;
    withoutAutoPaste.autoPaste = false;

    // The preferences are held by reference, so both objects must outlive the table. An empty key
    // means that nothing is submitted; a rule set to off gives the same result as having no rule,
    // not the value off.
    const struct {
        const char *name;
        std::optional<QString> destination;
        const ProductPreferences &preferences;
        std::optional<ProductSubmitKey> key;
    } cases[] = {
        {"enter", u"org.example.Chat"_s, preferences, ProductSubmitKey::enter},
        {"commandEnter, differing in case only", u"org.example.chat"_s, preferences, ProductSubmitKey::commandEnter},
        {"a third spelling", u"ORG.example.chat"_s, preferences, std::nullopt},
        {"off is no rule", u"org.example.Quiet"_s, preferences, std::nullopt},
        {"no rule", u"org.example.Other"_s, preferences, std::nullopt},
        {"auto-paste off", u"org.example.Chat"_s, withoutAutoPaste, std::nullopt},
        {"no destination", std::nullopt, preferences, std::nullopt},
        {"an identifier failing the rule, though stored", u"org.example_Snap"_s, preferences, std::nullopt},
    };
    // The auto-paste row repeats the destination of the first row, so only the switched-off
    // preference can explain its empty result.
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AutoSubmitSettings::key(row.destination, row.preferences), row.key);
    }
}

TEST(AutoSubmitSettings, KeysAreTitledAsTheirPostedKeys)
{
    EXPECT_EQ(title(ProductSubmitKey::off), u"Off"_s);
    EXPECT_EQ(title(ProductSubmitKey::enter), u"Enter"_s);
    // The title names Ctrl, the modifier shown to the user, although the enumerator says command.
    EXPECT_EQ(title(ProductSubmitKey::commandEnter), u"Ctrl+Enter"_s);
}
}
