// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's standard sizes, in pixels (one pixel per point of the design).
namespace ProductMetrics {
// The window's default text size.
inline constexpr int body = 13;
// Small secondary texts: section headings, account details, the plan label, the toast.
inline constexpr int metadata = 11;
// Sizes of the recorder page.
inline constexpr int heading = 19;
inline constexpr int timer = 24;
inline constexpr int microphone = 88;
// The sidebar's width.
inline constexpr int sidebar = 220;
}
