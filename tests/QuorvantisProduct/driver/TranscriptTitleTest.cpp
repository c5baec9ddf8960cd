// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/driver/TranscriptTitle.h>

#include <gtest/gtest.h>

namespace {

// Runs transcriptTitle over a table of texts and checks that it returns the first non-empty line,
// cut to 65 characters as a reader counts them, or nothing when there is no such line.
TEST(TranscriptTitleTest, TakesTheFirstNonEmptyLineCutToSixtyFiveCharacters)
{
    const QString emoji = QStringLiteral("\U0001F44D\U0001F3FD");   // thumbs up with a skin tone
    const QString accented = QStringLiteral("e\u0301\u0323");   // e with two combining marks
    struct Case {
        const char *name;
        QString text;
        std::optional<QString> title;
    };
    // In "clusters count once", 64 letters and the emoji make 65, so the accented letter and the
    // tail are dropped, although the emoji alone takes four UTF-16 units. Spaces count as content;
    // bare line breaks do not.
    const std::vector<Case> cases{
        {"leading empty lines", QStringLiteral("\n\nHello\nWorld"), QStringLiteral("Hello")},
        {"a long line", QString(70, u'x'), QString(65, u'x')},
        {"clusters count once", QString(64, u'x') + emoji + accented + QStringLiteral("tail"),
         QString(64, u'x') + emoji},
        {"marks count once", QString(64, u'y') + accented + QStringLiteral("z"), QString(64, u'y') + accented},
        {"spaces stay", QStringLiteral("   "), QStringLiteral("   ")},
        {"empty", QString(), std::nullopt},
        {"only breaks", QStringLiteral("\n\r\n"), std::nullopt},
        {"CR LF", QStringLiteral("a\r\nb"), QStringLiteral("a")},
        {"line separator", QStringLiteral("x\u2028y"), QStringLiteral("x")},
        {"next line", QStringLiteral("\u0085p\u000Bq"), QStringLiteral("p")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(transcriptTitle(test.text), test.title);
    }
}

} // namespace
