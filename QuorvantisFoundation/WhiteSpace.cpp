// SPDX-License-Identifier: GPL-3.0-or-later
#include "WhiteSpace.h"

// Recognises Unicode white space from a fixed list of code points and uses that one test to
// search, split and trim text one UTF-16 unit at a time. The trimming loop takes its test as a
// parameter, so it serves other sets of characters too.
bool isUnicodeWhiteSpace(char32_t codePoint)
{
    switch (codePoint) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020:
    case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
        return true;
    default:
        return codePoint >= 0x2000 && codePoint <= 0x200A;
    }
}

// Every white-space code point lies in the Basic Multilingual Plane, so it is one UTF-16 unit and
// no half of a surrogate pair is mistaken for one.

bool containsUnicodeWhiteSpace(QStringView text)
{
    for (const QChar unit : text)
        if (isUnicodeWhiteSpace(unit.unicode()))
            return true;
    return false;
}

QStringList splitAtUnicodeWhiteSpace(QStringView text)
{
    QStringList pieces;
    qsizetype start = 0;
    // Runs one step past the last unit so that the end of the text closes a piece just as white
    // space does. For " a b" the pieces are taken at 2 and 4; at 0 nothing lies between start and
    // index, so no empty piece is added.
    for (qsizetype index = 0; index <= text.size(); ++index) {
        if (index < text.size() && !isUnicodeWhiteSpace(text[index].unicode()))
            continue;
        if (index > start)
            pieces.append(text.mid(start, index - start).toString());
        start = index + 1;
    }
    return pieces;
}

QString trimmedOfUnicodeWhiteSpace(QStringView text)
{
    return trimmedOf(text, isUnicodeWhiteSpace);
}

QString trimmedOf(QStringView text, bool (*isTrimmed)(char32_t codePoint))
{
    const auto trims = [isTrimmed](QChar unit) { return !unit.isSurrogate() && isTrimmed(unit.unicode()); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trims(text[begin]))
        ++begin;
    // Stops at `begin`: when everything is trimmed, the first loop has already moved `begin` to
    // `end`, and the result is empty.
    while (end > begin && trims(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}
