// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The title a transcript gives its Library entry: its first non-empty line, cut to 65
// user-perceived characters and not trimmed; nothing when every line is empty. Lines end at
// U+000A to U+000D, U+0085, U+2028 and U+2029.
std::optional<QString> transcriptTitle(QStringView text);
