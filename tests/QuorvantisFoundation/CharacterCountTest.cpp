// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/CharacterCount.h>

#include <gtest/gtest.h>

#include <ostream>

namespace {
// Checks userPerceivedCharacterCount against a table, one named test for each row.
struct CountCase {
    const char *name;
    QString text;
    qsizetype expected;
};

// Test names and failures show the row's name, not its bytes.
void PrintTo(const CountCase &row, std::ostream *out)
{
    *out << row.name;
}

// Expected values count grapheme clusters, not UTF-16 units. The family is three emoji and two
// joiners, eight units in total, yet counts as 1; "a\r\nb" gives 3 because CR LF is one cluster.
// Both spellings of the accented word give 4.
const CountCase kCases[] = {
    { "empty", QString(), 0 },
    { "ascii", QStringLiteral("hello"), 5 },
    { "composedAccent", QStringLiteral("caf\u00e9"), 4 },
    { "decomposedAccent", QStringLiteral("cafe\u0301"), 4 },
    { "surrogatePair", QStringLiteral("\U0001F600"), 1 },
    { "flag", QStringLiteral("\U0001F1E9\U0001F1EA"), 1 },
    { "familyJoinedByZwj", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1 },
    { "crLfIsOne", QStringLiteral("a\r\nb"), 3 },
};

class CharacterCount : public testing::TestWithParam<CountCase> { };

TEST_P(CharacterCount, CountsWhatAReaderSees)
{
    EXPECT_EQ(userPerceivedCharacterCount(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Foundation, CharacterCount, testing::ValuesIn(kCases),
    [](const auto &info) { return std::string(info.param.name); });
}
