// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptTitle.h"

#include <QuorvantisFoundation/Graphemes.h>

#include <algorithm>

namespace {

constexpr qsizetype kTitleLength = 65;

bool isLineBreak(QChar character)
{
    const char16_t unit = character.unicode();
    return (unit >= 0x000A && unit <= 0x000D) || unit == 0x0085 || unit == 0x2028 || unit == 0x2029;
}

} // namespace

std::optional<QString> transcriptTitle(QStringView text)
{
    // Empty lines are dropped, so a CR LF pair needs no special case: the first line is the first
    // run of characters between breaks.
    const auto begin = std::find_if_not(text.begin(), text.end(), isLineBreak);
    if (begin == text.end())
        return std::nullopt;
    const auto end = std::find_if(begin, text.end(), isLineBreak);
    return leadingGraphemes(QStringView(begin, end), kTitleLength).toString();
}
