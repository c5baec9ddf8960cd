// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimpleLowerCase.h"

// Decodes UTF-16 into scalars, lowers each on its own and encodes it again; the pair D801 DC00
// (U+10400) becomes D801 DC28 (U+10428).
QString simpleLowerCase(QStringView text)
{
    QString lower;
    lower.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        char32_t scalar = text[at++].unicode();
        // The bounds check comes first, so a high surrogate ending the text is taken alone.
        if (QChar::isHighSurrogate(scalar) && at < text.size() && text[at].isLowSurrogate())
            scalar = QChar::surrogateToUcs4(char16_t(scalar), text[at++].unicode());
        const char32_t lowered = QChar::toLower(scalar);
        if (QChar::requiresSurrogates(lowered)) {
            lower.append(QChar(QChar::highSurrogate(lowered)));
            lower.append(QChar(QChar::lowSurrogate(lowered)));
        } else {
            lower.append(QChar(char16_t(lowered)));
        }
    }
    return lower;
}
