// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/WhiteSpace.h>

#include <gtest/gtest.h>

namespace {

// Checks which code points count as Unicode white space and how trimming and searching apply that
// set to UTF-16 text.
TEST(WhiteSpace, IsUnicodeWhiteSpaceOverCodePoints)
{
    for (const char32_t space : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028,
                                 0x2029, 0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(isUnicodeWhiteSpace(space)) << std::hex << quint32(space);
    // Near misses: 0x08 sits just below the tab range, and zero-width characters such as 0x200B
    // and 0xFEFF are not white space.
    for (const char32_t other : {0x08, 0x1C, 0x200B, 0x200D, 0xFEFF, 0x180E, 0x61})
        EXPECT_FALSE(isUnicodeWhiteSpace(other)) << std::hex << quint32(other);
}

TEST(WhiteSpace, TrimsBothEndsAndFindsInnerSpace)
{
    EXPECT_EQ(trimmedOfUnicodeWhiteSpace(u"\u3000\u2028 a b\u0085\t"), QStringLiteral("a b"));
    EXPECT_EQ(trimmedOfUnicodeWhiteSpace(u" \u00A0 "), QString());
    EXPECT_EQ(trimmedOfUnicodeWhiteSpace(u"\U0001F600"), QStringLiteral("\U0001F600"));
    EXPECT_TRUE(containsUnicodeWhiteSpace(u"a\u2029b"));
    EXPECT_FALSE(containsUnicodeWhiteSpace(u"a\u200Bb\U0001F600"));
}

TEST(WhiteSpace, TrimsOnlyWhatItsPredicateAcceptsAndNeverHalfAPair)
{
    const auto isDash = [](char32_t codePoint) { return codePoint == u'-'; };
    EXPECT_EQ(trimmedOf(u"-- a-b --", isDash), QStringLiteral(" a-b "));
    const auto everything = [](char32_t) { return true; };
    // Even with a predicate that accepts everything, a and b go from the front, c and d from the
    // back, and both halves of the surrogate pair stay.
    EXPECT_EQ(trimmedOf(u"ab😀cd", everything), QStringLiteral("😀"));
}

} // namespace
