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
