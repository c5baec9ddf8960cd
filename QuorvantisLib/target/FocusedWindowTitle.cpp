// SPDX-License-Identifier: GPL-3.0-or-later
#include "FocusedWindowTitle.h"

// A missing pid ends the lookup early, so `titles` is asked only about a real pid.
std::optional<QString> focusedWindowTitle(const WindowTitles &titles, std::optional<qint32> pid)
{
    if (!pid)
        return std::nullopt;
    return titles.activeWindowTitle(*pid);
}
