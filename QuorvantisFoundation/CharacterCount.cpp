// SPDX-License-Identifier: GPL-3.0-or-later
#include "CharacterCount.h"

#include <QTextBoundaryFinder>

// Counts the steps from one grapheme boundary to the next, so an empty text gives zero.
qsizetype userPerceivedCharacterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}
