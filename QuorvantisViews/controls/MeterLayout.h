// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// How the level meter turns its size and the recent levels (oldest first, 0 silence to 1 full
// scale) into bars, in pixels.
namespace MeterLayout {
inline constexpr int fewestBars = 10;
inline constexpr int mostBars = 36;
inline constexpr qreal barSpacing = 2;
inline constexpr qreal shortestBar = 2;
inline constexpr qreal narrowestBar = 1;

// A bar per 3 px of `width`, from 10 to 36.
int barCount(qreal width);
// Each bar's width when `count` bars 2 px apart fill `width`; at least 1 px, so that a narrow
// meter's row may be wider than the meter.
qreal barWidth(qreal width, int count);
// The index into `levelCount` levels that bar `bar` of `count` shows: the bars resample the list,
// the leftmost showing the oldest level. -1 when there are no levels.
int levelIndex(int bar, int levelCount, int count);
// A bar's height on a meter `height` tall: the level, negative or not a number taken as 0 and above
// 1 as 1, times the height, at least 2 px.
qreal barHeight(double level, qreal height);
// The loudest level of the whole list (also one no bar shows) as whole percent; 0 without levels.
int loudestPercent(const QList<double> &levels);
// The meter's accessible value: "Silent" without levels, else the loudest percent, "37 percent".
QString accessibleValue(const QList<double> &levels);
}
