// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

enum class FractionalSeconds { Without, With };

// Internet date-time in UTC: "2025-01-31T08:15:30Z", or with milliseconds
// "2025-01-31T08:15:30.123Z".
QString formatIso8601(const QDateTime &dateTime, FractionalSeconds fraction);

// Strict internet date-time: date, "T", time, then "Z" or a numeric offset "+hh:mm". With
// FractionalSeconds::With a fraction of 1 to 9 digits is required, without it none is allowed.
// Returns the instant in UTC.
std::optional<QDateTime> parseIso8601(QStringView text, FractionalSeconds fraction);
