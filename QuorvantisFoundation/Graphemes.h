// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

// Number of user-perceived characters (extended grapheme clusters) in `text`: "e" plus a
// combining accent, or a flag made of two regional indicators, count as one.
qsizetype graphemeCount(QStringView text);

// Whether `text` has more than `limit` user-perceived characters. Counts only when the UTF-16
// length alone cannot decide, since no cluster is shorter than one code unit.
bool exceedsGraphemeCount(QStringView text, qsizetype limit);

// The first `count` user-perceived characters of `text`, or all of it when it has no more.
QStringView leadingGraphemes(QStringView text, qsizetype count);
