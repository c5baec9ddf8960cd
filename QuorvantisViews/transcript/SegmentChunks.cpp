// SPDX-License-Identifier: GPL-3.0-or-later
#include "SegmentChunks.h"

namespace {

bool endsSentence(QStringView text, qsizetype at)
{
    const QChar mark = text[at];
    if (mark == u'。' || mark == u'！' || mark == u'？')
        return true;
    return (mark == u'.' || mark == u'!' || mark == u'?') && at + 1 < text.size() && text[at + 1].isSpace();
}

// The first line break at or after `from`, or -1. `known` answered this for a position before
// `from` (-2: not asked yet), and is kept while it still lies ahead: the chunks move forward, so
// the text is searched once, with Qt's fast search.
qsizetype nextLineBreak(QStringView text, qsizetype from, qsizetype known)
{
    if (known == -1 || known >= from)
        return known;
    return text.indexOf(u'\n', from);
}

// The length of the chunk that starts at `from`: up to the last break of the best kind in the
// second half of `longest` characters. `lineBreak` is the first line break at or after the
// chunk's second half, or -1.
qsizetype chunkLength(QStringView text, qsizetype from, qsizetype longest, qsizetype lineBreak)
{
    const qsizetype rest = text.size() - from;
    if (rest <= longest)
        return rest;
    const qsizetype earliest = from + longest / 2;
    const qsizetype end = from + longest;
    if (lineBreak >= 0 && lineBreak < end) {
        // The last one before the end.
        const qsizetype last = text.sliced(lineBreak, end - lineBreak).lastIndexOf(u'\n');
        return lineBreak + last + 1 - from;
    }
    qsizetype space = -1;
    for (qsizetype at = end - 1; at >= earliest; --at) {
        // After the space that follows a sentence's end, so that the next chunk starts with a word.
        if (endsSentence(text, at))
            return (at + 1 < text.size() && text[at + 1].isSpace() ? at + 2 : at + 1) - from;
        if (space < 0 && text[at].isSpace())
            space = at + 1;
    }
    if (space > 0)
        return space - from;
    return text[end - 1].isHighSurrogate() ? longest - 1 : longest;
}

} // namespace

QList<SegmentChunk> segmentChunks(QStringView text, qsizetype longest)
{
    QList<SegmentChunk> chunks;
    qsizetype from = 0;
    qsizetype lineBreak = -2; // not looked for yet
    do {
        lineBreak = nextLineBreak(text, from + longest / 2, lineBreak);
        const qsizetype length = chunkLength(text, from, longest, lineBreak);
        chunks.append({from, length});
        from += length;
    } while (from < text.size());
    return chunks;
}
