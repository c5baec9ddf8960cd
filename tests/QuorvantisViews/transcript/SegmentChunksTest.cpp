// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/transcript/SegmentChunks.h>

#include <QStringList>

#include <gtest/gtest.h>

namespace SegmentChunksTest {

// The texts of the chunks of `text`, each at most `longest` long.
QStringList chunksOf(const QString &text, qsizetype longest)
{
    // Each chunk is only a start and a length within the text, so the pieces are cut out here to
    // make the rows below readable.
    QStringList texts;
    for (const SegmentChunk &chunk : segmentChunks(text, longest))
        texts << text.mid(chunk.from, chunk.length);
    return texts;
}

// The rows fix the ranking of the breaks: a line break wins over a sentence's end, that over a
// space, and with none of them in the second half the text is cut at the full length.
TEST(SegmentChunks, CutsAtTheBestBreakInTheSecondHalfOfEachChunk)
{
    // One character beyond the 16-bit range, stored as two QChar values. Lengths count QChar
    // values, so it takes up 2.
    const QChar laugh[] = {QChar(0xD83D), QChar(0xDE00)};
    const QString surrogatePair(laugh, 2);
    struct Row {
        const char *name;
        QString text;
        qsizetype longest;
        QStringList chunks;
    };
    // In the third row the first 12 characters hold a sentence's end, yet the cut falls after 8,
    // behind the line break. In the fifth, the line break after 2 characters lies in the first
    // half of 12, so the space is used and the chunk is 9 long. In the last, a cut at 8 would
    // split the pair, so the chunk ends at 7. An empty text still gives one empty chunk.
    const Row rows[] = {
        {"empty", QString(), 10, {QString()}},
        {"short enough", QStringLiteral("One. Two."), 10, {QStringLiteral("One. Two.")}},
        {"line break before a sentence's end", QStringLiteral("aaaaaaa\nbb. cc dd"), 12,
         {QStringLiteral("aaaaaaa\n"), QStringLiteral("bb. cc dd")}},
        {"the last of two line breaks", QStringLiteral("aaaaaaa\nb\ncc dd ee"), 12,
         {QStringLiteral("aaaaaaa\nb\n"), QStringLiteral("cc dd ee")}},
        {"a line break in the first half is passed over", QStringLiteral("aa\naaaaa bbbbbb cc"), 12,
         {QStringLiteral("aa\naaaaa "), QStringLiteral("bbbbbb cc")}},
        {"line breaks chunk after chunk", QStringLiteral("aaaaaaa\nbbbbbbb\ncccccc"), 9,
         {QStringLiteral("aaaaaaa\n"), QStringLiteral("bbbbbbb\n"), QStringLiteral("cccccc")}},
        {"sentence's end before a space", QStringLiteral("aaaa bb. cc dd ee"), 12,
         {QStringLiteral("aaaa bb. "), QStringLiteral("cc dd ee")}},
        {"a full stop inside a word is no sentence's end", QStringLiteral("aaaa 3.14 ccdd"), 12,
         {QStringLiteral("aaaa 3.14 "), QStringLiteral("ccdd")}},
        {"ideographic full stop", QStringLiteral("中文中文。中文中文中文"), 8,
         {QStringLiteral("中文中文。"), QStringLiteral("中文中文中文")}},
        {"space only in the first half: cut at the length", QStringLiteral("a bbbbbbbbbbbb"), 8,
         {QStringLiteral("a bbbbbb"), QStringLiteral("bbbbbb")}},
        {"never inside a surrogate pair", QStringLiteral("aaaaaaa") + surrogatePair + QStringLiteral("b"), 8,
         {QStringLiteral("aaaaaaa"), surrogatePair + QStringLiteral("b")}},
    };
    for (const Row &row : rows) {
        const QStringList chunks = chunksOf(row.text, row.longest);
        EXPECT_EQ(chunks, row.chunks) << row.name;
        // Joining the chunks must give back the text, so the white space at a cut stays at the end
        // of its chunk and is not dropped.
        EXPECT_EQ(chunks.join(QString()), row.text) << row.name;
    }
}

TEST(SegmentChunks, AMegabyteOfTextIsCutIntoChunksOfAboutTheLength)
{
    // 1048576 / 5 is 209715 in whole numbers, and that many words of 5 characters give 1048575.
    const QString text = QStringLiteral("word ").repeated(1048576 / 5);
    const QList<SegmentChunk> chunks = segmentChunks(text, 2000);
    qsizetype from = 0;
    for (const SegmentChunk &chunk : chunks) {
        // Each chunk must begin where the one before it ended, so there are no gaps and no
        // overlaps.
        ASSERT_EQ(chunk.from, from);
        // The last chunk holds whatever is left and may be short. The others must be longer than
        // 1000, because a break in the first half of the 2000 is not taken.
        if (&chunk != &chunks.back()) {
            ASSERT_GT(chunk.length, 1000);
        }
        ASSERT_LE(chunk.length, 2000);
        from += chunk.length;
    }
    // Together with the check on each start, this shows that the chunks cover the text to its end.
    EXPECT_EQ(from, text.size());
}

}
