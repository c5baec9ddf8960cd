// SPDX-License-Identifier: GPL-3.0-or-later
#include "DurationText.h"

#include <cmath>
#include <limits>

// Clamps the value, then splits its whole seconds into clock fields: 3725.9 gives "1:02:05".
QString durationText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Half the range, so the cast back from double cannot overflow.
    constexpr double largest = double(std::numeric_limits<qint64>::max() / 2);
    const qint64 whole = qint64(std::trunc(std::min(seconds, largest)));
    if (whole >= 3600)
        return QString::asprintf("%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}
