// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>

#include <compare>

// A point in time as the stored documents write it: a number of seconds since
// 2001-01-01T00:00:00Z, fractions allowed. The number read is kept as it stands, so a document
// that is read and written again keeps exactly the stored value (a QDateTime keeps milliseconds).
struct ReferenceDate {
    double secondsSinceReferenceDate = 0;

    static ReferenceDate fromDateTime(const QDateTime &dateTime);
    static ReferenceDate now();
    QDateTime toDateTime() const;

    auto operator<=>(const ReferenceDate &) const = default;
};
