// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/account/Avatar.h>

#include <gtest/gtest.h>

namespace AvatarTest {

TEST(AvatarTest, InitialsOfTheFirstTwoSpaceSeparatedPieces)
{
    struct Case {
        QString name;
        QString initials;
    };
    const QList<Case> cases {
        { QStringLiteral("Avery Jo Quinn"), QStringLiteral("AJ") },
        { QStringLiteral("  ab   cd  "), QStringLiteral("ac") },
        { QStringLiteral("Avery"), QStringLiteral("A") },
        { QString(), QString() },
        { QStringLiteral("   "), QString() },
        { QStringLiteral("Local account"), QStringLiteral("L") },
        // Only U+0020 separates: a tab or a line break is part of the word.
        { QStringLiteral("ab\tcd"), QStringLiteral("a") },
        { QStringLiteral("ab\ncd"), QStringLiteral("a") },
        // A waving hand with a skin-tone modifier is one character; so is a letter with a combining accent.
        { QStringLiteral("\U0001F44B\U0001F3FD wave"), QStringLiteral("\U0001F44B\U0001F3FDw") },
        { QStringLiteral("e\u0301mile zola"), QStringLiteral("e\u0301z") },
        // Not the special case: another case or more words are names like any other.
        { QStringLiteral("local account"), QStringLiteral("la") },
        { QStringLiteral("Local account two"), QStringLiteral("La") },
    };
    for (const Case &test : cases)
        EXPECT_EQ(Avatar::initials(test.name), test.initials) << test.name.toStdString();
}
}
