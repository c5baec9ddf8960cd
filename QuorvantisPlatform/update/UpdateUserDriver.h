// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UpdateItem.h"

#include <functional>

// What the user chose about a found update.
enum class UpdateChoice { install, skip, dismiss };

// How the updater asks the user about a found update: the shell's dialog in the application,
// a script in the tests. Main thread only.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;

    // Shows `item` and calls `reply` once with the user's choice.
    virtual void showUpdateFound(const UpdateItem &item, std::function<void(UpdateChoice)> reply) = 0;
};
