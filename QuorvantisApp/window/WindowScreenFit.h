// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QSize>

// What the window manager's frame takes around a window before the window first shows and can
// tell: a title bar and thin borders.
inline constexpr QMargins kWindowFrameAllowance(4, 40, 4, 4);

// The size of a window that asks for `wanted` where the screen's free area is `available`: as
// asked where it fits with its frame, else as large as fits.
inline QSize windowSizeWithin(const QSize &wanted, const QSize &available)
{
    return wanted.boundedTo(available.shrunkBy(kWindowFrameAllowance));
}
