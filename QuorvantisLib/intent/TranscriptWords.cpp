// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptWords.h"

#include <QuorvantisFoundation/WhiteSpace.h>

namespace {
// Splits at white space first and trims each piece afterwards, so punctuation goes only from a
// piece's ends.
bool isUnicodePunctuation(char32_t codePoint)
{
    return QChar::isPunct(codePoint);
}
}

QStringList punctuationTrimmedWords(QStringView text)
{
    QStringList words;
    for (const QString &piece : splitAtUnicodeWhiteSpace(text)) {
        QString word = trimmedOf(piece, isUnicodePunctuation);
        // A lone "-" trims to nothing; kept, it would upset callers that compare word counts.
        if (!word.isEmpty())
            words.append(std::move(word));
    }
    return words;
}
