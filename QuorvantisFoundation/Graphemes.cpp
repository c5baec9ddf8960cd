// SPDX-License-Identifier: GPL-3.0-or-later
#include "Graphemes.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {
qsizetype boundariesFound(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Whether a cluster ends between `before` and `after` whatever surrounds them: two Latin-1
// characters other than CR LF (none of them extends, joins or prepends, so the accented letters of
// most Latin-script languages count as quickly as ASCII). No clustering rule looks across such an
// end.
bool alwaysEndsBetween(QChar before, QChar after)
{
    return before.unicode() < 0x100 && after.unicode() < 0x100 && !(before == u'\r' && after == u'\n');
}

// Whether every character of `text` is Latin-1: one pass the compiler can widen, without a branch
// a character.
bool isLatin1(QStringView text)
{
    char16_t bits = 0;
    for (const QChar character : text)
        bits |= character.unicode();
    return bits < 0x100;
}
} // namespace

qsizetype graphemeCount(QStringView text)
{
    // Most transcripts are Latin-1 throughout: a cluster a character, CR LF one.
    if (isLatin1(text))
        return text.size() - (text.contains(u'\r') ? text.count(u"\r\n") : 0);
    // The finder sets up attributes for every character it is given, and a transcript can be a
    // megabyte long: it is given only the stretches between certain ends, a run of Latin-1 is
    // counted by its length.
    qsizetype count = 0;
    qsizetype stretchStart = 0;
    for (qsizetype index = 1; index <= text.size(); ++index) {
        if (index < text.size() && !alwaysEndsBetween(text[index - 1], text[index]))
            continue;
        const QStringView stretch = text.sliced(stretchStart, index - stretchStart);
        count += stretch.size() == 1 ? 1 : boundariesFound(stretch);
        stretchStart = index;
    }
    return count;
}

bool exceedsGraphemeCount(QStringView text, qsizetype limit)
{
    return text.size() > limit && graphemeCount(text) > limit;
}

QStringView leadingGraphemes(QStringView text, qsizetype count)
{
    if (text.size() <= count)
        return text;
    // The finder reads the whole text it is given before it finds the first boundary, and the text
    // can be a megabyte long: it is given a leading window, widened until `count` boundaries lie
    // inside it. A boundary before the window's end is the same as in the whole text (the
    // character after it is in the window, whole); the window's end itself is no boundary of the
    // text.
    for (qsizetype window = count * 4;; window *= 2) {
        qsizetype size = std::min(window, text.size());
        if (size < text.size() && text[size - 1].isHighSurrogate())
            ++size;
        const QStringView leading = text.first(size);
        const bool whole = leading.size() == text.size();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, leading.data(), leading.size());
        qsizetype end = 0;
        qsizetype taken = 0;
        for (; taken < count; ++taken) {
            const qsizetype boundary = finder.toNextBoundary();
            if (boundary == -1 || (boundary == leading.size() && !whole))
                break;
            end = boundary;
        }
        if (taken == count || whole)
            return text.first(end);
    }
}
