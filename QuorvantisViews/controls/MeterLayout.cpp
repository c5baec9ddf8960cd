// SPDX-License-Identifier: GPL-3.0-or-later
#include "MeterLayout.h"

#include <algorithm>
#include <cmath>

namespace MeterLayout {
namespace {
// Pure arithmetic that turns a width, a height and a list of levels into bar sizes, level indices
// and spoken text. The bar count comes first, since the bar width and the level index are worked
// out from it. Levels pass through this clamp before they become a height or a percentage.
double clampedLevel(double level)
{
    if (std::isnan(level) || level < 0)
        return 0;
    return std::min(level, 1.0);
}
}

int barCount(qreal width)
{
    return std::clamp(int(std::trunc(width / 3)), fewestBars, mostBars);
}

qreal barWidth(qreal width, int count)
{
    return std::max((width - barSpacing * (count - 1)) / count, narrowestBar);
}

int levelIndex(int bar, int levelCount, int count)
{
    if (levelCount == 0)
        return -1;
    // Multiplying before dividing keeps the integer result spread out: with 20 levels and 36 bars,
    // bar 35 gives 700 / 36 = 19, the newest level.
    return std::min(bar * levelCount / count, levelCount - 1);
}

qreal barHeight(double level, qreal height)
{
    return std::max(clampedLevel(level) * height, shortestBar);
}

int loudestPercent(const QList<double> &levels)
{
    double loudest = 0;
    for (double level : levels)
        loudest = std::max(loudest, clampedLevel(level));
    return int(std::trunc(loudest * 100));
}

QString accessibleValue(const QList<double> &levels)
{
    if (levels.isEmpty())
        return QStringLiteral("Silent");
    return QStringLiteral("%1 percent").arg(loudestPercent(levels));
}
}
