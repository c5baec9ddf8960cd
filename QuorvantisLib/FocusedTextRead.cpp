// SPDX-License-Identifier: GPL-3.0-or-later
#include "FocusedTextRead.h"

#include <array>
#include <utility>

namespace {
// Converts failures of a focused text read to strings and back through one table, which both
// directions scan, so a string is spelled in one place only.
constexpr std::array<std::pair<FocusedTextReadFailure, const char *>, 4> kRawValues{{
    {FocusedTextReadFailure::elementUnavailable, "focused_element_unavailable"},
    {FocusedTextReadFailure::valueUnreadable, "focused_value_unreadable"},
    {FocusedTextReadFailure::valueTooLarge, "focused_value_too_large"},
    {FocusedTextReadFailure::elementChanged, "focused_element_changed"},
}};
}

QString toString(FocusedTextReadFailure failure)
{
    for (const auto &[value, raw] : kRawValues) {
        if (value == failure)
            return QString::fromLatin1(raw);
    }
    // Only a value without a row gets here, which is undefined behaviour: a new enumerator needs
    // its row in the table.
    Q_UNREACHABLE();
}

std::optional<FocusedTextReadFailure> focusedTextReadFailureFromString(const QString &rawValue)
{
    for (const auto &[value, raw] : kRawValues) {
        // The whole string must match, including case; other text gives an empty result, not an
        // error.
        if (rawValue == QLatin1String(raw))
            return value;
    }
    return std::nullopt;
}
