// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/launch/LaunchOptions.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace LaunchOptionsTest {
// Checks how command-line arguments become a LaunchOptions value, which window size follows from
// it, and what the usage and version texts say. A table pairs argument lists with expected
// options; one test puts a program name in front of each list, parses it and compares the fields
// one by one. The other tests parse short lists directly or call the static text functions, so no
// state passes between tests.
struct Case {
    const char *name;
    QStringList arguments; // after the program's own name
    // Fields a row leaves out keep their defaults, so each row also states what its arguments must
    // not set. The designated initializers have to follow the declaration order of LaunchOptions.
    LaunchOptions expected;
};

// Appearance and small size count only in a preview, while the fixture state is kept without one.
// The place of --preview does not matter, and the first appearance wins: light, --preview, dark
// gives light. A flag takes the argument after it as its value, so x:y after --preview-state
// becomes the state and is not tried as a URL.
const Case kCases[] = {
    { "no flag is the normal launch", {}, {} },
    { "check-ui alone implies the preview", { u"--check-ui"_s }, { .checksUI = true, .isPreview = true } },
    { "the preview in dark", { u"--preview"_s, u"--preview-appearance"_s, u"dark"_s },
      { .isPreview = true, .previewAppearance = AppAppearance::dark } },
    { "the value before the flag that needs it is no value", { u"dark"_s, u"--preview"_s, u"--preview-appearance"_s },
      { .isPreview = true } },
    { "a value in another case is none", { u"--preview"_s, u"--preview-appearance"_s, u"Dark"_s }, { .isPreview = true } },
    { "a second appearance is ignored",
      { u"--preview-appearance"_s, u"light"_s, u"--preview"_s, u"--preview-appearance"_s, u"dark"_s },
      { .isPreview = true, .previewAppearance = AppAppearance::light } },
    { "the appearance in normal mode is ignored", { u"--preview-appearance"_s, u"dark"_s }, {} },
    { "small in the preview", { u"--small"_s, u"--preview"_s }, { .isPreview = true, .isSmall = true } },
    { "small alone is ignored", { u"--small"_s }, {} },
    { "a fixture state in normal mode", { u"--preview-state"_s, u"library"_s }, { .previewState = u"library"_s } },
    { "the first fixture state wins",
      { u"--preview-state"_s, u"library"_s, u"--preview-state"_s, u"recording"_s },
      { .previewState = u"library"_s } },
    { "a fixture state without its name", { u"--preview"_s, u"--preview-state"_s }, { .isPreview = true } },
    { "flags compare whole and by case", { u"--Preview"_s, u"--check-ui=1"_s, u"-preview"_s }, {} },
    { "the desktop's URLs in order, beside flags",
      { u"com.quorvantis.app://oauth/callback?code=a"_s, u"--preview-state"_s, u"library"_s, u"https://example.com/x"_s },
      { .previewState = u"library"_s,
        .openedURLs = { u"com.quorvantis.app://oauth/callback?code=a"_s, u"https://example.com/x"_s } } },
    { "help", { u"--help"_s }, { .printsHelp = true } },
    { "help in short", { u"-h"_s }, { .printsHelp = true } },
    { "the version", { u"--version"_s }, { .printsVersion = true } },
    { "help wherever it stands", { u"--preview"_s, u"--help"_s }, { .printsHelp = true, .isPreview = true } },
    { "a flag's value, a relative path and a broken address are no URLs",
      { u"--preview-state"_s, u"x:y"_s, u"notes.txt"_s, u"a b://c"_s }, { .previewState = u"x:y"_s } },
};

TEST(LaunchOptionsTest, FlagsAndTheirValues)
{
    for (const Case &row : kCases) {
        // The expectations below do not stop the loop, so several rows can fail in one run; the
        // trace tells which row each failure belongs to.
        SCOPED_TRACE(row.name);
        // The program's name takes index 0, so the row with --help alone is parsed as two entries
        // with the flag at index 1.
        const LaunchOptions options = LaunchOptions::from(QStringList { u"quorvantis-app"_s } + row.arguments);
        // Comparing field by field lets a failure name the field. A field added to LaunchOptions
        // needs its own line here, or the rows pass without checking it.
        EXPECT_EQ(options.printsHelp, row.expected.printsHelp);
        EXPECT_EQ(options.printsVersion, row.expected.printsVersion);
        EXPECT_EQ(options.checksUI, row.expected.checksUI);
        EXPECT_EQ(options.isPreview, row.expected.isPreview);
        EXPECT_EQ(options.previewAppearance, row.expected.previewAppearance);
        EXPECT_EQ(options.isSmall, row.expected.isSmall);
        EXPECT_EQ(options.previewState, row.expected.previewState);
        EXPECT_EQ(options.openedURLs, row.expected.openedURLs);
    }
}

TEST(LaunchOptionsTest, TheWindowIsSmallerOnlyInASmallPreview)
{
    EXPECT_EQ(LaunchOptions::from({ u"app"_s, u"--preview"_s, u"--small"_s }).windowContentSize(), QSize(800, 520));
    // --check-ui implies the preview, so --small takes effect without --preview being given.
    EXPECT_EQ(LaunchOptions::from({ u"app"_s, u"--check-ui"_s, u"--small"_s }).windowContentSize(), QSize(800, 520));
    // Without a preview --small is dropped while parsing, which leaves the normal size.
    EXPECT_EQ(LaunchOptions::from({ u"app"_s, u"--small"_s }).windowContentSize(), QSize(1000, 640));
    EXPECT_EQ(LaunchOptions::from({ u"app"_s, u"--preview"_s }).windowContentSize(), QSize(1000, 640));
}

// The help names every flag the launch and the self-check read.
TEST(LaunchOptionsTest, TheUsageNamesEveryOption)
{
    const QString usage = LaunchOptions::usage();
    for (const QString &flag : { u"--help"_s, u"--version"_s, u"--preview"_s, u"--preview-appearance"_s, u"--small"_s,
                                 u"--preview-state"_s, u"--check-ui"_s, u"--output-dir"_s, u"--toolbar-gallery"_s,
                                 u"--notices"_s, u"--extended"_s, u"--collapsed-sidebar"_s, u"--reduce-transparency"_s })
        EXPECT_TRUE(usage.contains(flag)) << flag.toStdString();
    EXPECT_TRUE(usage.startsWith(u"Usage: quorvantis-app"_s));
    // The comparison is exact and includes the line break at the end.
    EXPECT_EQ(LaunchOptions::version(u"1.4.2"_s), u"Quorvantis 1.4.2\n"_s);
}
}
