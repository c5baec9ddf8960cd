// SPDX-License-Identifier: GPL-3.0-or-later
#include "StepDigests.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisLocalIntegration/steps/LocalWhisperStepRequest.h>
#include <QuorvantisLocalIntegration/steps/LocalWhisperStepResponse.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Checks the JSON form of the records exchanged with a step helper: what a request writes, what a
// response requires and which values make it fail. `context()` and `responseJson()` supply one
// valid context and one valid response, and the tests compare against them or spoil a single key
// at a time. Decoding is all or nothing: a bad value anywhere, even inside the nested context,
// throws `JsonError`.
LocalWhisperStepContext context()
{
    return {.schemaVersion = 1,
            .nextOffsetSamples16k = 480000,
            .helperSHA256 = kHelper,
            .modelSHA256 = kModel,
            .settingsSHA256 = kSettings,
            .resolvedLanguage = QStringLiteral("en"),
            .promptTokens = {50364, 0, 51865}};
}

// The numbers agree with each other: of 484,000 input samples the step has consumed 480,000, which
// is also where `nextContext` continues, leaving 4,000 for the next step. `unknownKey` is there to
// show that extra keys are tolerated.
QJsonObject responseJson()
{
    return {
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("final"), false},
        {QStringLiteral("offsetSamples16k"), 0},
        {QStringLiteral("inputSamples16k"), 484000},
        {QStringLiteral("inputSHA256"), kInput},
        {QStringLiteral("modelSHA256"), kModel},
        {QStringLiteral("helperSHA256"), kHelper},
        {QStringLiteral("settingsSHA256"), kSettings},
        {QStringLiteral("nextSeekSamples16k"), 480000},
        {QStringLiteral("eofComplete"), false},
        {QStringLiteral("resolvedLanguage"), QStringLiteral("en")},
        {QStringLiteral("segments"),
         QJsonArray{QJsonObject{{QStringLiteral("startSamples16k"), 0},
                                {QStringLiteral("endSamples16k"), 32000},
                                {QStringLiteral("text"), QStringLiteral(" Hello.")}}}},
        {QStringLiteral("text"), QStringLiteral(" Hello.")},
        {QStringLiteral("nextContext"), context().toJson()},
        {QStringLiteral("unknownKey"), QStringLiteral("ignored")},
    };
}

TEST(LocalWhisperStepRecordsTest, ARequestAlwaysWritesItsContextKey)
{
    // No context is set here, as for a first step that has nothing to continue from.
    LocalWhisperStepRequest request{.final = true,
                                    .offsetSamples16k = 160,
                                    .inputSHA256 = kInput,
                                    .modelSHA256 = kModel,
                                    .helperSHA256 = kHelper};
    const QJsonObject without = json::parseObject(request.encoded());
    // A missing key would read as undefined, for which `isNull()` is false, so this passes only if
    // the key is written with a null value.
    EXPECT_TRUE(without.value(QStringLiteral("context")).isNull());
    // `keys()` is sorted, so the comparison fixes the exact set of keys and not the order in which
    // they were written.
    EXPECT_EQ(without.keys(), QStringList({"context", "final", "helperSHA256", "inputSHA256", "modelSHA256",
                                           "offsetSamples16k", "schemaVersion"}));
    EXPECT_EQ(without.value(QStringLiteral("offsetSamples16k")).toInteger(), 160);
    EXPECT_EQ(without.value(QStringLiteral("final")), QJsonValue(true));
    // None of the values in this request contains a space, so a space could only come from
    // formatting.
    EXPECT_FALSE(request.encoded().contains(' ')) << "compact JSON";

    request.context = context();
    const QJsonObject with = json::parseObject(request.encoded()).value(QStringLiteral("context")).toObject();
    EXPECT_EQ(with.keys(), QStringList({"helperSHA256", "modelSHA256", "nextOffsetSamples16k", "promptTokens",
                                        "resolvedLanguage", "schemaVersion", "settingsSHA256"}));
    // Reading the written context back must give an equal value, so no field is lost or altered on
    // the way.
    EXPECT_EQ(LocalWhisperStepContext::fromJson(with), context());
}

// Removes each required key in turn. A missing `nextContext` and a null one both mean that there
// is no context.
TEST(LocalWhisperStepRecordsTest, AResponseNeedsEveryKeyButTheNextContext)
{
    // Goes through the raw bytes once; the later checks start from the parsed object, so a failure
    // there is about the record and not the JSON text.
    const LocalWhisperStepResponse decoded = LocalWhisperStepResponse::decode(QJsonDocument(responseJson()).toJson());
    EXPECT_EQ(decoded.nextSeekSamples16k, 480000);
    EXPECT_EQ(decoded.segments, QList<LocalWhisperStepResponse::Segment>({{0, 32000, QStringLiteral(" Hello.")}}));
    EXPECT_EQ(decoded.nextContext, context());

    QJsonObject withoutContext = responseJson();
    withoutContext.remove(QStringLiteral("nextContext"));
    EXPECT_EQ(LocalWhisperStepResponse::fromJson(withoutContext).nextContext, std::nullopt);
    withoutContext.insert(QStringLiteral("nextContext"), QJsonValue::Null);
    EXPECT_EQ(LocalWhisperStepResponse::fromJson(withoutContext).nextContext, std::nullopt);
    // Leaves out the optional key and the one that is ignored, so the other 13 of the 15 keys are
    // each tested as required.
    for (const QString &key : responseJson().keys()) {
        if (key == QLatin1String("nextContext") || key == QLatin1String("unknownKey"))
            continue;
        QJsonObject object = responseJson();
        object.remove(key);
        EXPECT_THROW(LocalWhisperStepResponse::fromJson(object), JsonError) << key.toStdString();
    }
}

TEST(LocalWhisperStepRecordsTest, AWrongTypeOrAFractionFailsTheWholeRecord)
{
    // Spoils one field inside the nested context and leaves the outer response valid. The context
    // may be absent, but one that is present must be correct.
    const auto withContext = [](const QString &key, const QJsonValue &value) {
        QJsonObject nested = context().toJson();
        nested.insert(key, value);
        QJsonObject object = responseJson();
        object.insert(QStringLiteral("nextContext"), nested);
        return object;
    };
    const auto with = [](const QString &key, const QJsonValue &value) {
        QJsonObject object = responseJson();
        object.insert(key, value);
        return object;
    };
    // 9,007,199,254,740,994 is 2^53 + 2, beyond the range in which a double holds every whole
    // number, so it is refused although it is whole itself. 4,294,967,296 is 2^32, one more than
    // an unsigned 32-bit token can hold. A 0 does not pass for false, nor the text "1" for a
    // number.
    const QJsonObject broken[] = {
        with(QStringLiteral("nextSeekSamples16k"), 7.5),
        with(QStringLiteral("offsetSamples16k"), 9007199254740994.0),
        with(QStringLiteral("final"), 0),
        with(QStringLiteral("text"), QJsonValue::Null),
        with(QStringLiteral("segments"), QJsonArray{QJsonObject{{QStringLiteral("startSamples16k"), 0}}}),
        with(QStringLiteral("segments"), QJsonArray{QStringLiteral("Hello.")}),
        with(QStringLiteral("nextContext"), QStringLiteral("none")),
        withContext(QStringLiteral("promptTokens"), QJsonArray{1, 2.5}),
        withContext(QStringLiteral("promptTokens"), QJsonArray{QStringLiteral("1")}),
        withContext(QStringLiteral("promptTokens"), QJsonArray{4294967296.0}),
        withContext(QStringLiteral("resolvedLanguage"), 1),
    };
    // The object is printed on failure because the rows have no names of their own.
    for (const QJsonObject &object : broken)
        EXPECT_THROW(LocalWhisperStepResponse::fromJson(object), JsonError)
            << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace
