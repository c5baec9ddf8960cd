// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// When one process instance started: the kernel's start time in clock ticks after boot. It is
// compared as the raw value, so a process restarted under a reused pid never equals the old one.
struct ProcessLaunchDate {
    quint64 startTimeTicks = 0;
    bool operator==(const ProcessLaunchDate &) const = default;
};
