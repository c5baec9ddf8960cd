// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// A two-way binding to a playback position in seconds, handed to the playback views by their owner:
// `get` reads the position the session publishes, `set` writes a user's move (a seek).
struct PositionBinding {
    std::function<double()> get;
    std::function<void(double seconds)> set;
};
