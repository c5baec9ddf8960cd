// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisPlatform/Accessibility.h>

#include <qcorotask.h>

#include <chrono>

// Applications that were already running when the desktop's accessibility support was switched on
// join the accessibility bus a moment later, each in its own time; until then nothing of them can be
// read. Waits, on `scheduler`, until the application of process `pid` is on the bus, asking again
// every kPollInterval, for at most `budget`. True when it is there.
class AccessibilityArrival {
public:
    static constexpr std::chrono::milliseconds kBudget{2000};
    static constexpr std::chrono::milliseconds kPollInterval{100};

    static QCoro::Task<bool> wait(Accessibility &accessibility, qint32 pid, Scheduler &scheduler,
                                  std::chrono::milliseconds budget = kBudget);
};
