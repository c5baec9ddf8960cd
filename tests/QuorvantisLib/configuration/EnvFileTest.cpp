// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/configuration/EnvFile.h>

#include <gtest/gtest.h>

namespace EnvFileTest {

// Checks the grammar of env files by parsing small texts and comparing the resulting map of names
// to values as a whole. Each table row holds one text and the entries it must give, and a mismatch
// is printed through this function. Its brackets make leading and trailing spaces visible in the
// message, which matters because many rows differ in nothing else.
std::string shown(const QHash<QString, QString> &entries)
{
    QStringList pairs;
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry)
        pairs.append(u'[' + entry.key() + QStringLiteral("]=[") + entry.value() + u']');
    // A QHash iterates in no fixed order, so the pairs are sorted to keep the message stable.
    pairs.sort();
    return pairs.join(u' ').toStdString();
}

TEST(EnvFile, GrammarTakesNamesAndValuesAsWritten)
{
    struct Case {
        const char *name;
        QString text;
        QHash<QString, QString> entries;
    };
    using Entries = QHash<QString, QString>;
    // The first equals sign splits the line, so KEY=a=b gives the value a=b. Spaces around name
    // and value go, but those inside a matching pair of quotes stay. A single quote character
    // can't be both the opening and the closing one, so it remains the value. One export prefix is
    // dropped, which leaves "export OTHER" as a name in the doubled row. A line without an equals
    // sign gives no entry, whereas =value gives one with an empty name.
    const Case cases[] = {
        { "commentsAndBlankLines", QStringLiteral("# KEY=commented\n\n   \n  # indented\nKEY=value\n"),
            Entries { { QStringLiteral("KEY"), QStringLiteral("value") } } },
        { "exportRemovedOnce", QStringLiteral("export KEY=a\nexport export OTHER=b\n"),
            Entries { { QStringLiteral("KEY"), QStringLiteral("a") },
                { QStringLiteral("export OTHER"), QStringLiteral("b") } } },
        { "exportIsCaseSensitive", QStringLiteral("Export KEY=a"),
            Entries { { QStringLiteral("Export KEY"), QStringLiteral("a") } } },
        { "spacesAroundEquals", QStringLiteral("  KEY  =  spaced value  "),
            Entries { { QStringLiteral("KEY"), QStringLiteral("spaced value") } } },
        { "doubleQuotes", QStringLiteral("KEY=\" inner \""),
            Entries { { QStringLiteral("KEY"), QStringLiteral(" inner ") } } },
        { "singleQuotes", QStringLiteral("KEY='x'"), Entries { { QStringLiteral("KEY"), QStringLiteral("x") } } },
        { "quoteAtTheStartOnly", QStringLiteral("KEY=\"open"),
            Entries { { QStringLiteral("KEY"), QStringLiteral("\"open") } } },
        { "quoteAtTheEndOnly", QStringLiteral("KEY=close'"),
            Entries { { QStringLiteral("KEY"), QStringLiteral("close'") } } },
        { "mixedQuotes", QStringLiteral("KEY=\"mixed'"),
            Entries { { QStringLiteral("KEY"), QStringLiteral("\"mixed'") } } },
        { "loneQuote", QStringLiteral("KEY=\""), Entries { { QStringLiteral("KEY"), QStringLiteral("\"") } } },
        { "secondEqualsBelongsToTheValue", QStringLiteral("KEY=a=b"),
            Entries { { QStringLiteral("KEY"), QStringLiteral("a=b") } } },
        { "hashInTheValue", QStringLiteral("KEY=a # b"),
            Entries { { QStringLiteral("KEY"), QStringLiteral("a # b") } } },
        { "lineWithoutEquals", QStringLiteral("KEY value\n"), Entries {} },
        { "emptyName", QStringLiteral("=value"), Entries { { QString(), QStringLiteral("value") } } },
        { "laterLineReplaces", QStringLiteral("KEY=first\nKEY=second"),
            Entries { { QStringLiteral("KEY"), QStringLiteral("second") } } },
        { "crlf", QStringLiteral("A=1\r\nB=2\r\n"),
            Entries { { QStringLiteral("A"), QStringLiteral("1") }, { QStringLiteral("B"), QStringLiteral("2") } } },
        { "nextLine", QStringLiteral("A=1\u0085B=2"),
            Entries { { QStringLiteral("A"), QStringLiteral("1") }, { QStringLiteral("B"), QStringLiteral("2") } } },
        { "lineSeparator", QStringLiteral("A=1\u2028B=2"),
            Entries { { QStringLiteral("A"), QStringLiteral("1") }, { QStringLiteral("B"), QStringLiteral("2") } } },
        { "paragraphSeparatorAndVerticalBreaks", QStringLiteral("A=1\u2029B=2\vC=3\fD=4"),
            Entries { { QStringLiteral("A"), QStringLiteral("1") }, { QStringLiteral("B"), QStringLiteral("2") },
                { QStringLiteral("C"), QStringLiteral("3") }, { QStringLiteral("D"), QStringLiteral("4") } } },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The result holds one value per name, so KEY=first followed by KEY=second leaves second.
        const QHash<QString, QString> parsed = EnvFile::parse(testCase.text);
        // Equality of the whole map also fails on surplus entries, for example if "#
        // KEY=commented" were taken as a line.
        EXPECT_EQ(parsed, testCase.entries) << shown(parsed);
    }
}

}
