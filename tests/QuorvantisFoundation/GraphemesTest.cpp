// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/Graphemes.h>

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <ostream>

namespace {
struct GraphemeCase {
    const char *name;
    QString text;
    qsizetype count;
};

const GraphemeCase kGraphemeCases[] = {
    {"empty", QString(), 0},
    {"ascii", QStringLiteral("abc"), 3},
    {"combiningAccent", QStringLiteral("e\u0301"), 1},
    {"precomposed", QStringLiteral("\u00e9"), 1},
    {"surrogatePair", QStringLiteral("\U0001F600"), 1},
    {"flag", QStringLiteral("\U0001F1F3\U0001F1F4"), 1},
    {"familyEmoji", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1},
    {"crlf", QStringLiteral("a\r\nb"), 3},
    {"crCr", QStringLiteral("\r\r\n"), 2},
    {"asciiBeforeCombiningAccent", QStringLiteral("ab\u0301c"), 3},
    {"keycap", QStringLiteral("1#\uFE0F\u20E3!"), 3},
    {"flagsBetweenAscii", QStringLiteral("a\U0001F1F3\U0001F1F4\U0001F1F3b"), 4},
    {"prependBeforeAscii", QStringLiteral("\u0600" "1a"), 2},
    {"latin1Letters", QStringLiteral("n\u00e3o \u00e0 \u00e7a\u00a0\u00ad\u00ff"), 11},
    {"latin1BeforeCombiningAccent", QStringLiteral("\u00e3\u0301b"), 2},
};

// Test names and failures show the row's name, not its bytes.
void PrintTo(const GraphemeCase &row, std::ostream *out)
{
    *out << row.name;
}

class GraphemeCount : public testing::TestWithParam<GraphemeCase> {};

TEST_P(GraphemeCount, CountsUserPerceivedCharacters)
{
    EXPECT_EQ(graphemeCount(GetParam().text), GetParam().count);
    EXPECT_FALSE(exceedsGraphemeCount(GetParam().text, GetParam().count));
    if (GetParam().count > 0) {
        EXPECT_TRUE(exceedsGraphemeCount(GetParam().text, GetParam().count - 1));
    }
}

// Cutting to fewer characters than the text has keeps whole clusters: what is cut off begins a
// cluster of its own.
TEST_P(GraphemeCount, CutsAtClusterBoundaries)
{
    const QString text = GetParam().text;
    EXPECT_EQ(leadingGraphemes(text, GetParam().count), text);
    if (GetParam().count > 0) {
        const QStringView cut = leadingGraphemes(text, GetParam().count - 1);
        EXPECT_EQ(graphemeCount(cut), GetParam().count - 1);
        EXPECT_EQ(graphemeCount(QStringView(text).sliced(cut.size())), 1);
    }
}

// Every pair of Latin-1 characters counts as the Unicode rules count it.
TEST(Graphemes, PairsOfLatin1CharactersCountAsTheRulesCountThem)
{
    for (char16_t before = 0; before < 0x100; ++before) {
        for (char16_t after = 0; after < 0x100; ++after) {
            const QChar pair[] = {QChar(before), QChar(after)};
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, pair, 2);
            qsizetype clusters = 0;
            while (finder.toNextBoundary() != -1)
                ++clusters;
            ASSERT_EQ(graphemeCount(QStringView(pair, 2)), clusters) << int(before) << ' ' << int(after);
        }
    }
}

// Only the start of a long text is read, and clusters longer than the part first read are still
// taken whole; a flag's pairs of regional indicators are never split where the reading stops.
TEST(Graphemes, TheLeadingClustersOfALongTextAreTakenWhole)
{
    const QString accented = QStringLiteral("e") + QString(9, QChar(0x0301));
    EXPECT_EQ(leadingGraphemes(accented.repeated(100), 3), accented.repeated(3));
    const QString flags = QStringLiteral("\U0001F1F3\U0001F1F4").repeated(50);
    EXPECT_EQ(leadingGraphemes(flags, 5), QStringView(flags).first(20));
    const QString megabyte = QStringLiteral("word ").repeated(1048576 / 5);
    EXPECT_EQ(leadingGraphemes(megabyte, 65), QStringView(megabyte).first(65));
}

INSTANTIATE_TEST_SUITE_P(Foundation, GraphemeCount, testing::ValuesIn(kGraphemeCases),
                         [](const auto &info) { return std::string(info.param.name); });
}
