// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/AppAppearance.h>
#include <QuorvantisProduct/model/ProductSubmitKey.h>
#include <QuorvantisProduct/model/RecordingShortcutTrigger.h>
#include <QuorvantisProduct/model/TranscriptionMode.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The stored texts of a choice, in the order of its cases; each reads back as its case, and texts
// differing only in letter case or by white space name nothing.
template<typename Value>
void expectStoredTexts(const QList<Value> &cases, std::optional<Value> (*fromString)(const QString &),
                       const QStringList &texts)
{
    ASSERT_EQ(cases.size(), texts.size());
    for (qsizetype index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(toString(cases[index]), texts[index]);
        EXPECT_EQ(fromString(texts[index]), cases[index]);
        EXPECT_EQ(fromString(texts[index].toUpper()), std::nullopt);
        EXPECT_EQ(fromString(texts[index] + u' '), std::nullopt);
    }
    EXPECT_EQ(fromString(QString()), std::nullopt);
}

TEST(PreferenceChoices, AreStoredAsTheirCaseNames)
{
    expectStoredTexts(allAppAppearances(), appAppearanceFromString, {u"system"_s, u"light"_s, u"dark"_s});
    expectStoredTexts(allProductSubmitKeys(), productSubmitKeyFromString, {u"off"_s, u"enter"_s, u"commandEnter"_s});
    expectStoredTexts(allTranscriptionModes(), transcriptionModeFromString, {u"local"_s, u"hosted"_s});
    expectStoredTexts(allRecordingShortcutTriggers(), recordingShortcutTriggerFromString,
                      {u"custom"_s, u"functionKey"_s});
}
}
