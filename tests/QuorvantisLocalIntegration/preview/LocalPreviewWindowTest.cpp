// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLocalIntegration/preview/LocalPreviewWindow.h>

#include <gtest/gtest.h>

namespace {

using Window = LocalPreviewWindow;

// `bytes` of PCM whose every sample tells its capture offset, so a kept stretch shows where it
// came from.
QByteArray pcm(qint64 from, qint64 bytes)
{
    // The fill value is a placeholder, since the loop below overwrites each byte.
    QByteArray data(bytes, '\0');
    // Both bytes of a sample get the sample's index modulo 251, so with an even `from` they match:
    // pcm(210, n) begins with 105, 105. The pattern repeats every 502 bytes, so a shift by a
    // multiple of that would go unnoticed.
    for (qint64 i = 0; i < bytes; ++i)
        data[i] = char((from + i) / 2 % 251);
    return data;
}

// Delivers the audio in a single append, so `bytes` must be even: a chunk of odd size is dropped
// whole.
Window filled(qint64 bytes)
{
    Window window;
    window.append(pcm(0, bytes));
    return window;
}

// Two bytes decide the first round: 23,998 bytes give none, even when flushing, and 24,000 give
// one.
TEST(LocalPreviewWindowTest, OffersRoundsOnlyWhenDue)
{
    struct Case {
        const char *name;
        qint64 bytes;
        bool flush;
        bool expectRound;
    };
    const Case cases[] = {
        {"less than the first round", 23998, false, false},
        {"less than the first round, flushing", 23998, true, false},
        {"flushing with nothing buffered", 0, true, false},
        {"exactly the first round", 24000, false, true},
        {"a first round and a flush round at once", 72000, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a fresh window, because taking a round changes what the next call offers.
        Window window = filled(c.bytes);
        EXPECT_EQ(window.next(c.flush).has_value(), c.expectRound);
    }
}

// The early round at 24,000 bytes is an extra one. The second falls due at 72,000 bytes received
// in total, not at 24,000 + 72,000.
TEST(LocalPreviewWindowTest, TheFirstRoundDoesNotDelayTheNextOne)
{
    Window window = filled(24000);
    const std::optional<Window::Snapshot> first = window.next(false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->start, 0);
    EXPECT_EQ(first->audio, pcm(0, 24000));
    // The first round leaves this at zero. If it moved to 24,000, the second round would come
    // later than the test expects.
    EXPECT_EQ(window.attempted(), 0);
    EXPECT_FALSE(window.next(false));

    window.append(pcm(24000, 47998));
    EXPECT_FALSE(window.next(false)) << "70,000 bytes received";
    // These last two bytes, one sample, bring the total to exactly 72,000 and make the round due.
    window.append(pcm(71998, 2));
    const std::optional<Window::Snapshot> second = window.next(false);
    ASSERT_TRUE(second);
    // The snapshot starts over from the beginning of the buffer, so it holds the first round's
    // audio as well.
    EXPECT_EQ(second->audio.size(), 72000);
    EXPECT_EQ(window.attempted(), 72000);
    EXPECT_GT(second->generation, first->generation);
    EXPECT_FALSE(window.next(false));
}

// A flush lowers the amount of new audio a round needs, but not to zero: two bytes beyond
// attempted() are enough, none are not.
TEST(LocalPreviewWindowTest, FlushRoundNeedsUnaskedAudio)
{
    Window window = filled(72000);
    ASSERT_TRUE(window.next(false));
    EXPECT_FALSE(window.next(true)) << "everything received was already asked for";
    window.append(pcm(72000, 2));
    EXPECT_FALSE(window.next(false));
    const std::optional<Window::Snapshot> flushed = window.next(true);
    ASSERT_TRUE(flushed);
    // The flush round carries the whole buffer, 72,000 + 2 bytes, not just the two new ones.
    EXPECT_EQ(flushed->audio.size(), 72002);
    EXPECT_EQ(window.attempted(), 72002);
}

// received() and start() are offsets in the whole capture. They keep counting audio the buffer has
// dropped, which is how a kept stretch can be placed.
TEST(LocalPreviewWindowTest, KeepsOnlyEvenChunksWithinItsCapacity)
{
    Window odd;
    // An odd chunk is refused outright rather than shortened to two bytes, so received() stays at
    // zero.
    odd.append(QByteArray(3, 'x'));
    odd.append({});
    EXPECT_EQ(odd.received(), 0);
    EXPECT_TRUE(odd.audio().isEmpty());

    Window huge;
    huge.append(pcm(0, 10));
    // One chunk larger than the capacity: 10 + capacity + 200 bytes arrive, the last capacity
    // bytes stay, and the buffer starts at 210. The ten earlier bytes go too.
    huge.append(pcm(10, Window::kCapacityBytes + 200));
    EXPECT_EQ(huge.received(), Window::kCapacityBytes + 210);
    EXPECT_EQ(huge.start(), huge.received() - Window::kCapacityBytes);
    EXPECT_EQ(huge.audio(), pcm(210, Window::kCapacityBytes));

    // Here a small chunk tips over a nearly full buffer: capacity - 100 + 300 is 200 too many, so
    // only the oldest 200 bytes go.
    Window overflowing = filled(Window::kCapacityBytes - 100);
    overflowing.append(pcm(Window::kCapacityBytes - 100, 300));
    EXPECT_EQ(overflowing.start(), 200);
    EXPECT_EQ(overflowing.audio(), pcm(200, Window::kCapacityBytes));
}

// A round that fills the window turns its text into committed text and empties the draft. The
// buffer then moves forward but keeps some audio already heard, so words at the seam are
// recognized twice and have to be joined.
TEST(LocalPreviewWindowTest, AFullWindowCommitsAndSlidesToItsOverlap)
{
    Window window = filled(Window::kWindowBytes + 96000);
    const std::optional<Window::Snapshot> round = window.next(false);
    ASSERT_TRUE(round);
    // The extra 96,000 bytes are held but left out of the round, which never exceeds the window
    // size here.
    ASSERT_EQ(round->audio.size(), Window::kWindowBytes);

    EXPECT_EQ(window.accept(Window::roundText(QStringLiteral("  hello world \n")), *round), QStringLiteral("hello world"));
    EXPECT_EQ(window.committed(), QStringLiteral("hello world"));
    EXPECT_TRUE(window.draft().isEmpty());
    EXPECT_EQ(window.start(), 864000);
    EXPECT_EQ(window.audio(), pcm(864000, Window::kWindowBytes + 96000 - 864000));
    // Had this moved to the end of everything received, the audio beyond the window would count as
    // asked for and the next round would not be due.
    EXPECT_LE(window.attempted(), 960000);

    const std::optional<Window::Snapshot> following = window.next(false);
    ASSERT_TRUE(following) << "the audio after the overlap counts as not yet asked for";
    EXPECT_EQ(following->start, 864000);
    // The overlap repeats "world". It is matched without regard to case, and the later spelling
    // replaces the earlier one.
    EXPECT_EQ(window.accept(QStringLiteral("World again"), *following), QStringLiteral("hello World again"));
}

// accept() returns the text to publish, or nothing when there is nothing new to show. Each block
// appends another 72,000 bytes, because a further round is due only after that much new audio.
TEST(LocalPreviewWindowTest, AcceptsOnlyTheLatestRoundOnce)
{
    Window window = filled(72000);
    const std::optional<Window::Snapshot> older = window.next(false);
    window.append(pcm(72000, 72000));
    const std::optional<Window::Snapshot> newer = window.next(false);
    ASSERT_TRUE(older && newer);

    // Taking the newer round has already made this one stale, even though no answer to the newer
    // one has arrived yet.
    EXPECT_FALSE(window.accept(QStringLiteral("stale"), *older));
    EXPECT_EQ(window.accept(QStringLiteral("fresh"), *newer), QStringLiteral("fresh"));
    EXPECT_FALSE(window.accept(QStringLiteral("again"), *newer)) << "a round is accepted once";

    window.append(pcm(144000, 72000));
    const std::optional<Window::Snapshot> same = window.next(false);
    ASSERT_TRUE(same);
    EXPECT_FALSE(window.accept(QStringLiteral("fresh"), *same)) << "unchanged text is not published again";

    window.append(pcm(216000, 72000));
    const std::optional<Window::Snapshot> failed = window.next(false);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(window.accept(std::nullopt, *failed));
    EXPECT_EQ(window.draft(), QStringLiteral("fresh")) << "a failed round keeps the draft";

    window.append(pcm(288000, 72000));
    const std::optional<Window::Snapshot> ended = window.next(false);
    ASSERT_TRUE(ended);
    // Ending the input also shuts out the round still under way, though it is the latest and was
    // not accepted before.
    window.endInput();
    EXPECT_FALSE(window.accept(QStringLiteral("late"), *ended));
}

// The accepted draft covers bytes 0 to 72,000. The next chunk leaves the buffer starting at 72,000
// + 2, so one sample is gone for good; the draft is committed with an ellipsis to show the gap.
TEST(LocalPreviewWindowTest, MarksAudioLostBetweenWindows)
{
    Window window = filled(72000);
    const std::optional<Window::Snapshot> round = window.next(false);
    ASSERT_TRUE(round);
    ASSERT_TRUE(window.accept(QStringLiteral("before"), *round));
    window.append(pcm(72000, Window::kCapacityBytes + 2));
    ASSERT_TRUE(window.next(false));
    EXPECT_EQ(window.committed(), QStringLiteral("before …"));
}

TEST(LocalPreviewWindowTest, CutsLongTextToItsTail)
{
    Window window = filled(Window::kWindowBytes);
    const std::optional<Window::Snapshot> round = window.next(false);
    ASSERT_TRUE(round);
    // A two-byte character straddles the cut, so the kept tail begins with a broken one.
    const QString text = QStringLiteral("é") + QString(Window::kMaximumTextBytes - 5, QLatin1Char('a'))
        + QStringLiteral(" end");
    const std::optional<QString> published = window.accept(Window::roundText(text), *round);
    // The text is 2 + (limit - 5) + 4 bytes, one more than the limit, so the cut falls between the
    // two bytes of the first character.
    ASSERT_TRUE(published);
    EXPECT_TRUE(published->startsWith(QStringLiteral("… ")));
    EXPECT_TRUE(published->endsWith(QStringLiteral("aaa end")));
    // Skipping the ellipsis and space leaves limit - 1 intact bytes plus U+FFFD, which takes three
    // bytes in UTF-8: limit + 2.
    EXPECT_EQ(published->mid(2).toUtf8().size(), Window::kMaximumTextBytes + 2)
        << "the last 262,144 bytes, a partial character decoded as U+FFFD";
    EXPECT_EQ(published->at(2), QChar(0xFFFD));
}

// Words at the seam match regardless of case and adjoining punctuation, and the right side's
// spelling wins. A lone dash is not a word, so it is kept twice. White space is evened out only
// where an overlap was found; otherwise the left text stays as it was.
TEST(LocalPreviewWindowTest, JoinsOverlappingTexts)
{
    struct Case {
        QString left;
        QString right;
        QString joined;
    };
    const Case cases[] = {
        {QStringLiteral("hello world"), QStringLiteral("World again"), QStringLiteral("hello World again")},
        {QStringLiteral("Hello, world."), QStringLiteral("world. Next"), QStringLiteral("Hello, world. Next")},
        {QStringLiteral("a b"), QStringLiteral("c d"), QStringLiteral("a b c d")},
        {QStringLiteral("so it goes —"), QStringLiteral("— and on"), QStringLiteral("so it goes — — and on")},
        {QStringLiteral("one two three"), QStringLiteral("two three four"), QStringLiteral("one two three four")},
        {QStringLiteral("x\u2003y\tz"), QStringLiteral("Y  z w"), QStringLiteral("x Y z w")},
        {QStringLiteral("ÉCOLE"), QStringLiteral("école!"), QStringLiteral("école!")},
        {QString(), QStringLiteral("right"), QStringLiteral("right")},
        {QStringLiteral("left  "), QString(), QStringLiteral("left  ")},
        {QStringLiteral("keep  as\tis"), QStringLiteral("no overlap"), QStringLiteral("keep  as\tis no overlap")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Window::join(c.left, c.right), c.joined) << c.left.toStdString() << " + " << c.right.toStdString();
}

} // namespace
