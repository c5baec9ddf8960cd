// SPDX-License-Identifier: GPL-3.0-or-later
#include "FocusedTextRead.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {
// Converts read failures to fixed text tokens and back. Both directions go through this one table,
// so they cannot drift apart. A failure added to the enum needs a row here, and the table's size
// of 5 has to grow with it.
constexpr RawValueTable<FocusedTextReadFailure, 5> kFocusedTextReadRawValues { {
    {FocusedTextReadFailure::elementUnavailable, "focused_element_unavailable"},
    {FocusedTextReadFailure::valueUnreadable, "focused_value_unreadable"},
    {FocusedTextReadFailure::valueTooLarge, "focused_value_too_large"},
    {FocusedTextReadFailure::elementChanged, "focused_element_changed"},
    {FocusedTextReadFailure::readTimedOut, "focused_read_timed_out"},
}};
}

QString toString(FocusedTextReadFailure failure)
{
    return rawValueOf(kFocusedTextReadRawValues, failure);
}

std::optional<FocusedTextReadFailure> focusedTextReadFailureFromString(const QString &rawValue)
{
    return valueOfRaw(kFocusedTextReadRawValues, rawValue);
}
