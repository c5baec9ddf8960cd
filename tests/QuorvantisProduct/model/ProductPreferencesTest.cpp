// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductPreferences.h>

#include <QuorvantisFoundation/Json.h>

#include <tests/support/ThrownError.h>

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Checks how preferences are written to JSON and read back. On reading, missing and null members
// take their defaults and unknown members are ignored, while a value of the wrong type or an
// unknown choice refuses the whole document. The auto-submit rules are also checked for their
// number and identifiers, with this message of their own, which lets the tests tell that refusal
// from the others. Addresses, the language and the retention days are taken as they stand. Whole
// preferences are compared, mostly with a default-built one.
const QString kAutoSubmitRulesMessage = u"Choose up to 64 applications with valid bundle identifiers for auto-submit."_s;

// Starts from text, so the parser's handling of nulls and numbers is part of what is tested.
ProductPreferences decoded(const QByteArray &document)
{
    return ProductPreferences::fromJson(json::parseObject(document));
}

TEST(ProductPreferences, DefaultsAreWrittenAsAll22MembersWithNullProviderAndModel)
{
    const ProductPreferences defaults;
    const QJsonObject written = defaults.toJson();
    // Members holding null are counted too, since they are written and not left out; a member
    // added to the type changes this number.
    EXPECT_EQ(written.size(), 22);
    EXPECT_TRUE(written.value(u"hostedProvider"_s).isNull());
    EXPECT_TRUE(written.value(u"hostedModel"_s).isNull());
    EXPECT_EQ(written.value(u"pasteRetentionDays"_s), QJsonValue(30));
    EXPECT_EQ(written.value(u"autoSubmitRules"_s), QJsonValue(QJsonObject()));
    EXPECT_EQ(written.value(u"mode"_s), QJsonValue(u"local"_s));
    EXPECT_EQ(written.value(u"recordingShortcutTrigger"_s), QJsonValue(u"custom"_s));
    EXPECT_EQ(written.value(u"appearance"_s), QJsonValue(u"system"_s));
    EXPECT_EQ(written.value(u"ollamaBase"_s), QJsonValue(u"http://127.0.0.1:11434/"_s));

    // Building an APIBase shows that the default can be parsed as one; its scheme and path are
    // pinned, its host is not.
    const APIBase apiBase(defaults.apiBase);
    EXPECT_EQ(apiBase.url().scheme(), u"https"_s);
    EXPECT_EQ(apiBase.url().path(), u"/api/v1/"_s);
}

TEST(ProductPreferences, AnEmptyObjectAndAllNullsDecodeToTheDefaults)
{
    EXPECT_EQ(decoded("{}"), ProductPreferences());

    QJsonObject nulls;
    // The keys come from the written defaults, so a new member is covered without a list to
    // maintain.
    for (const QString &key : ProductPreferences().toJson().keys())
        nulls.insert(key, QJsonValue::Null);
    EXPECT_EQ(ProductPreferences::fromJson(nulls), ProductPreferences());
    const ProductPreferences nullMembers = decoded(R"({"language": null, "hostedProvider": null, "retainPasteText": null})");
    EXPECT_EQ(nullMembers.language, u"auto"_s);
    EXPECT_EQ(nullMembers.hostedProvider, std::nullopt);
    // The default is true, so a null read as false would show here.
    EXPECT_TRUE(nullMembers.retainPasteText);
}

TEST(ProductPreferences, EveryMemberRoundTrips)
{
    ProductPreferences changed;
    changed.minimizeOnStart = false;
    changed.showMenuBar = false;
    changed.autoPaste = true;
    changed.autoSubmitRules = { {u"org.kde.kate"_s, ProductSubmitKey::commandEnter}, {u"a"_s, ProductSubmitKey::off} };
    changed.completionSound = true;
    changed.recordingShortcutEnabled = true;
    changed.recordingShortcutTrigger = RecordingShortcutTrigger::functionKey;
    changed.appearance = AppAppearance::dark;
    changed.mode = TranscriptionMode::hosted;
    changed.hostedProvider = u"provider"_s;
    // An empty model differs from none: it is written as an empty string and not as null, and must
    // come back as a value.
    changed.hostedModel = QString();
    changed.language = u"de"_s;
    changed.microphoneID = u"usb-mic"_s;
    changed.localModelPath = u"/models/ggml-base.bin"_s;
    changed.localExecutablePath = u"/usr/bin/whisper-cli"_s;
    changed.ollamaEnabled = true;
    changed.ollamaBase = u"http://localhost:1/"_s;
    changed.ollamaModel = u"llama"_s;
    // Reading does not judge this address, so plain HTTP comes back unchanged, as does the
    // negative retention below.
    changed.apiBase = u"http://example.com"_s;
    changed.saveAudioAcrossDevices = true;
    changed.retainPasteText = false;
    changed.pasteRetentionDays = -7;

    const QJsonObject written = changed.toJson();
    EXPECT_EQ(written.value(u"hostedModel"_s), QJsonValue(QString()));
    EXPECT_EQ(ProductPreferences::fromJson(written), changed);
    // Without this, an equality that ignored the members would let the line above pass.
    EXPECT_NE(ProductPreferences::fromJson(written), ProductPreferences());
}

struct RefusedPreferences {
    // Becomes the end of the test's name, so it must be unique and made of letters and digits.
    const char *name;
    QByteArray document;
    std::optional<QString> message;   // none: a decoding error of its own
};

// The rows without a message hold a wrong type, a fraction where a whole number is needed, or an
// unknown name. The last row has the right shape, but the underscore in its key breaks the rule
// for identifiers, so it must give the rules message.
const RefusedPreferences kRefusedPreferences[] = {
    {"boolAsText", R"({"autoPaste": "yes"})", std::nullopt},
    {"unknownMode", R"({"mode": "cloud"})", std::nullopt},
    {"modeInOtherCase", R"({"mode": "Local"})", std::nullopt},
    {"unknownAppearance", R"({"appearance": "auto"})", std::nullopt},
    {"unknownTrigger", R"({"recordingShortcutTrigger": "fn"})", std::nullopt},
    {"unknownSubmitKey", R"({"autoSubmitRules": {"org.kde.kate": "return"}})", std::nullopt},
    {"submitKeyNotText", R"({"autoSubmitRules": {"org.kde.kate": 1}})", std::nullopt},
    {"rulesNotObject", R"({"autoSubmitRules": ["org.kde.kate"]})", std::nullopt},
    {"providerAsNumber", R"({"hostedProvider": 3})", std::nullopt},
    {"fractionalDays", R"({"pasteRetentionDays": 1.5})", std::nullopt},
    {"daysAsText", R"({"pasteRetentionDays": "30"})", std::nullopt},
    {"invalidRuleKey", R"({"autoSubmitRules": {"a_b": "enter"}})", kAutoSubmitRulesMessage},
};

class ProductPreferencesRefuses : public testing::TestWithParam<RefusedPreferences> {};

TEST_P(ProductPreferencesRefuses, TheWholeDocument)
{
    const std::optional<QString> thrown = thrownDescription([] { decoded(GetParam().document); });
    ASSERT_TRUE(thrown.has_value());
    // A row without a message must still throw, but with another text: an unknown submit key
    // inside the rules is not reported as a bad identifier.
    if (GetParam().message)
        EXPECT_EQ(thrown, GetParam().message);
    else
        EXPECT_NE(thrown, kAutoSubmitRulesMessage);
}

INSTANTIATE_TEST_SUITE_P(ProductPreferences, ProductPreferencesRefuses, testing::ValuesIn(kRefusedPreferences),
                         [](const auto &info) { return std::string(info.param.name); });

// Builds rules whose values alternate: even indexes get off, odd ones the given key. With a count
// of 64 that makes 32 of each, and org.example.app1 holds the given key.
QJsonObject rules(int count, const QString &key)
{
    QJsonObject object;
    for (int index = 0; index < count; ++index)
        object.insert(u"org.example.app%1"_s.arg(index), index % 2 ? key : u"off"_s);
    return object;
}

TEST(ProductPreferences, TheRulesAreCheckedBeforeAnyLaterMemberIsRead)
{
    // Both members are wrong here, with 65 rules being one too many and the mode unknown, so the
    // message that comes out shows which is checked first. The object does not keep the order of
    // insertion, so that order is the reader's own.
    const QJsonObject tooMany { {u"autoSubmitRules"_s, rules(65, u"enter"_s)}, {u"mode"_s, u"cloud"_s} };
    EXPECT_EQ(thrownDescription([&] { ProductPreferences::fromJson(tooMany); }), kAutoSubmitRulesMessage);

    // The limit of 64 is inclusive, and rules set to off count towards it.
    const QJsonObject allowed { {u"autoSubmitRules"_s, rules(64, u"commandEnter"_s)}, {u"mode"_s, u"hosted"_s} };
    const ProductPreferences read = ProductPreferences::fromJson(allowed);
    EXPECT_EQ(read.autoSubmitRules.size(), 64);
    EXPECT_EQ(read.autoSubmitRules.value(u"org.example.app1"_s), ProductSubmitKey::commandEnter);
    EXPECT_EQ(read.mode, TranscriptionMode::hosted);
}

TEST(ProductPreferences, UnknownMembersAreIgnoredAndNoOtherValueIsChecked)
{
    // Zero days, an empty language and an FTP address are kept as given; unlike null, they are not
    // replaced by the defaults.
    const ProductPreferences read = decoded(R"({"futureSetting": [1, 2], "apiBase": "ftp://h", "language": "",
        "microphoneID": "other", "ollamaBase": "http://example.com", "pasteRetentionDays": 0})");
    EXPECT_EQ(read.apiBase, u"ftp://h"_s);
    EXPECT_EQ(read.language, QString());
    EXPECT_EQ(read.microphoneID, u"other"_s);
    EXPECT_EQ(read.ollamaBase, u"http://example.com"_s);
    EXPECT_EQ(read.pasteRetentionDays, 0);
}
}
