// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

#include <algorithm>

// The items of a list laid out one under another that a view from `viewTop` to `viewBottom` shows,
// with one more on each side (so that Tab reaches the next one and scrolls it in), as [from, to).
// `tops` holds each item's top and, last, the bottom of the list.
struct VisibleRange {
    int from = 0;
    int to = 0;

    static VisibleRange of(const QList<int> &tops, int viewTop, int viewBottom)
    {
        const qsizetype count = tops.size() - 1;
        const auto first = std::upper_bound(tops.begin(), tops.end() - 1, viewTop) - tops.begin() - 1;
        const auto end = std::lower_bound(tops.begin(), tops.end() - 1, viewBottom) - tops.begin();
        return { int(std::max<qsizetype>(first - 1, 0)), int(std::min<qsizetype>(end + 1, count)) };
    }

    bool contains(int index) const { return index >= from && index < to; }
};
