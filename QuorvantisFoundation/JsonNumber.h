// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonValue>

#include <optional>

namespace json {

// The whole number `value` holds, within the exact range of a double (±2^53); 24000.0 counts.
// None for any other value, a boolean among them.
std::optional<qint64> wholeNumber(const QJsonValue &value);

} // namespace json
