// SPDX-License-Identifier: GPL-3.0-or-later
#include "Graphemes.h"

#include <QTextBoundaryFinder>

qsizetype graphemeCount(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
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
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype boundary = finder.toNextBoundary();
        if (boundary == -1)
            break;
        end = boundary;
    }
    return text.first(end);
}
