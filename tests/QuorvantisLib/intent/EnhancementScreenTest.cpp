// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/configuration/OpenAIAPIKeyStore.h>
#include <QuorvantisLib/intent/EnhancementScreen.h>

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace EnhancementScreenTest {

// The ten phrases a user has until they choose their own, as the configuration hands them over.
QString defaultEnhanceTriggers()
{
    // An empty home and an empty environment leave the loader no choice of the user's to find, so
    // it returns the defaults. The directory is deleted on return; the phrases survive because
    // they are returned as a string.
    const QTemporaryDir home;
    return OpenAIAPIKeyStore::loadProcessingModelSelection(home.path(), QProcessEnvironment()).enhanceTriggersJSON;
}

TEST(EnhancementScreen, TriggerPhrasesThenInstructionPatternsAndYesWhenInDoubt)
{
    const QString defaults = defaultEnhanceTriggers();
    // The "inside a word" row relies on this phrase: "prefix this value" matches only because it
    // contains "fix this". If the defaults lost it, this line would say so before the table runs.
    ASSERT_TRUE(defaults.contains(u"fix this"_s));
    struct Case {
        const char *name;
        QString text;
        QString triggers;
        bool expected;
    };
    // Rows with the list "[]" switch the phrases off, so a match there must come from an
    // instruction pattern. A blank or empty list simply has no phrases, and "Buy milk" gives
    // false. A list that cannot be read as phrases, such as "{}" or "[1]", gives true for the same
    // text, as does a list holding an empty phrase.
    const Case cases[] = {
        { "a phrase", u"Please rewrite this paragraph"_s, defaults, true },
        { "letter case aside", u"REPHRASE that"_s, defaults, true },
        { "inside a word", u"prefix this value"_s, defaults, true },
        { "pattern 1", u"Could you write an email to them"_s, u"[]"_s, true },
        { "pattern 1, a note", u"create a note"_s, u"[]"_s, true },
        { "pattern 1, a reply", u"compose a reply"_s, u"[]"_s, true },
        { "pattern 2", u"send the team full instructions"_s, u"[]"_s, true },
        { "pattern 3 inside a word", u"Task them to review"_s, u"[]"_s, true },
        { "pattern 4", u"make it sound more friendly"_s, u"[]"_s, true },
        { "pattern 5", u"okay so tell them"_s, u"[]"_s, true },
        { "pattern 6", u"I want you to build a dashboard"_s, u"[]"_s, true },
        { "patterns across a line break", u"WRITE\nan EMAIL"_s, u"[]"_s, true },
        { "nothing to do", u"Buy milk and eggs"_s, defaults, false },
        { "a blank list", u"Buy milk"_s, u"  \n"_s, false },
        { "an empty list", u"Buy milk"_s, u""_s, false },
        { "not JSON", u"Buy milk"_s, u"rewrite this"_s, true },
        { "an object", u"Buy milk"_s, u"{}"_s, true },
        { "a number in the list", u"Buy milk"_s, u"[1]"_s, true },
        { "null in the list", u"Buy milk"_s, u"[\"x\", null]"_s, true },
        { "an empty phrase", u"Buy milk"_s, u"[\"\"]"_s, true },
    };
    for (const Case &row : cases) {
        // Names the row in a failure, and since EXPECT_EQ does not stop the loop, one run reports
        // each row that fails.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EnhancementScreen::mayRequireEnhancement(row.text, row.triggers), row.expected);
    }
}

} // namespace EnhancementScreenTest
