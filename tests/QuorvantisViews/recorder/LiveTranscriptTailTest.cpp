// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/recorder/LiveTranscriptTail.h>

#include <gtest/gtest.h>

namespace LiveTranscriptTailTest {

constexpr qsizetype kLongest = LiveTranscriptTail::longest;

// The shown part of `text` is its end after the ellipsis, from the start of a word, and bounded.
testing::AssertionResult isBoundedEnd(const QString &shown, const QString &text)
{
    if (!shown.startsWith(LiveTranscriptTail::ellipsis))
        return testing::AssertionFailure() << "no ellipsis";
    const QString end = shown.mid(LiveTranscriptTail::ellipsis.size());
    if (!text.endsWith(end) || end.size() > 2 * kLongest || end.size() < kLongest / 2)
        return testing::AssertionFailure() << "not the text's end, or " << end.size() << " characters of it";
    if (!text.at(text.size() - end.size() - 1).isSpace())
        return testing::AssertionFailure() << "starts inside a word";
    return testing::AssertionSuccess();
}

TEST(LiveTranscriptTail, AShortTextIsShownWholeAndALongOneByItsEnd)
{
    LiveTranscriptTail tail;
    const QString exact(kLongest, u'a');
    EXPECT_EQ(tail.shown(QString()), QString());
    EXPECT_EQ(tail.shown(exact), exact);

    const QString megabyte = QStringLiteral("Hello from the tone, and another sentence. ").repeated(1048576 / 43);
    EXPECT_TRUE(isBoundedEnd(tail.shown(megabyte), megabyte));

    // A text that shrinks below the bound is whole again.
    EXPECT_EQ(tail.shown(QStringLiteral("Short again.")), QStringLiteral("Short again."));
}

// The view lays out only what changed after the part it keeps: a text that grows at its end keeps
// the shown part's start until that part is twice the bound, then it moves on once.
TEST(LiveTranscriptTail, AGrowingTextKeepsItsStartUntilTheShownPartIsTwiceTheBound)
{
    LiveTranscriptTail tail;
    QString text = QStringLiteral("word ").repeated(kLongest / 4);
    QString shown = tail.shown(text);
    ASSERT_TRUE(isBoundedEnd(shown, text));
    int moves = 0;
    while (text.size() < 5 * kLongest) {
        text += QStringLiteral("more words, ");
        const QString next = tail.shown(text);
        ASSERT_TRUE(isBoundedEnd(next, text));
        if (!next.startsWith(shown))
            ++moves;
        shown = next;
    }
    // Each move leaves at most the bound shown, and the text grew by four times it.
    EXPECT_GE(moves, 3);
    EXPECT_LE(moves, 4);
}

// A word longer than the stretch searched for a break is cut, never inside a surrogate pair.
TEST(LiveTranscriptTail, AnEndWithoutSpacesIsCutBetweenCharacters)
{
    LiveTranscriptTail tail;
    const QString laughs = QStringLiteral("\U0001F600").repeated(kLongest);
    const QString shown = tail.shown(laughs);
    const QString end = shown.mid(LiveTranscriptTail::ellipsis.size());
    EXPECT_TRUE(laughs.endsWith(end));
    EXPECT_LE(end.size(), 2 * kLongest);
    EXPECT_TRUE(end.front().isHighSurrogate());
}

}
