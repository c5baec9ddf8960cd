// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/WindowTitles.h>

#include <QString>

#include <optional>

// Title of the focused window of the application of `pid`, as recorded when a capture starts.
// Absent without a pid, without a titled window, or when the window system does not answer within
// a quarter of a second. Any thread.
std::optional<QString> focusedWindowTitle(const WindowTitles &titles, std::optional<qint32> pid);
