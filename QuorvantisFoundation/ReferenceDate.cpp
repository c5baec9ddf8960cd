// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReferenceDate.h"

#include <cmath>

namespace {

// 2001-01-01T00:00:00Z in milliseconds since the Unix epoch.
constexpr qint64 kReferenceEpochMs = 978307200000;

}

ReferenceDate ReferenceDate::fromDateTime(const QDateTime &dateTime)
{
    // 1.5 seconds past the reference gives 1500 ms and so 1.5; earlier dates come out negative.
    return {static_cast<double>(dateTime.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0};
}

ReferenceDate ReferenceDate::now()
{
    return fromDateTime(QDateTime::currentDateTimeUtc());
}

QDateTime ReferenceDate::toDateTime() const
{
    // Rounds to the nearest millisecond, where a plain cast would cut: 0.0016 s becomes 2 ms, not
    // 1.
    const auto ms = static_cast<qint64>(std::llround(secondsSinceReferenceDate * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(kReferenceEpochMs + ms, Qt::UTC);
}
