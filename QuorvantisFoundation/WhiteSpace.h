// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Unicode White_Space over code points: the ASCII spaces and line breaks, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool isUnicodeWhiteSpace(char32_t codePoint);

// Whether any code point of `text` is white space.
bool containsUnicodeWhiteSpace(QStringView text);

// The pieces of `text` between runs of white space, in order; no piece is empty.
QStringList splitAtUnicodeWhiteSpace(QStringView text);

// `text` without the white space at both ends.
QString trimmedOfUnicodeWhiteSpace(QStringView text);

// `text` without the code points at both ends that `isTrimmed` accepts. Only code points of the
// Basic Multilingual Plane are offered: a character written as a surrogate pair is always kept.
QString trimmedOf(QStringView text, bool (*isTrimmed)(char32_t codePoint));
