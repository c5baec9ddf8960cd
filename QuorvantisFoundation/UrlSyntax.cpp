// SPDX-License-Identifier: GPL-3.0-or-later
#include "UrlSyntax.h"

#include <QStringDecoder>

#include <algorithm>

namespace urlSyntax {

// Classifies characters by plain ASCII ranges, independent of locale, and builds the scheme check
// and the percent decoder on those tests.
bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isUnreserved(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool isSchemeText(QStringView scheme)
{
    return !scheme.isEmpty() && isAsciiLetter(scheme.front())
        && std::all_of(scheme.begin(), scheme.end(), [](QChar c) {
               return isAsciiLetter(c) || isAsciiDigit(c) || c == u'+' || c == u'-' || c == u'.';
           });
}

std::optional<QString> percentDecoded(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() > 0x7f)
            return std::nullopt;
        if (text[i] != u'%') {
            bytes.append(char(text[i].unicode()));
            continue;
        }
        // Both digits must lie inside the text: in "a%4" the sign is at 1 and 1 + 2 equals the
        // size, so the escape is refused before anything past the end is read.
        if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
            return std::nullopt;
        // Two hex digits make one byte, not one character: "%C3%A9" appends C3 and A9, which
        // become a single letter only when all bytes are decoded together below.
        bytes.append(char(text.mid(i + 1, 2).toUInt(nullptr, 16)));
        i += 2;
    }
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would wait for
    // more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

}
