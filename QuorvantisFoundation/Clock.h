// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>

#include <chrono>

// Source of time for everything that measures, waits or stamps. Injected so that tests run on
// virtual time.
class Clock {
public:
    virtual ~Clock() = default;

    // Time since an arbitrary origin that keeps counting while the machine sleeps
    // (CLOCK_BOOTTIME), so deadlines survive suspend.
    virtual std::chrono::nanoseconds now() const = 0;

    // Wall-clock time, UTC.
    virtual QDateTime currentDateTime() const = 0;
};

class SystemClock final : public Clock {
public:
    std::chrono::nanoseconds now() const override;
    QDateTime currentDateTime() const override;
};

// The process-wide system clock, for code that is handed no clock of its own.
const Clock &systemClock();

// Time since boot without the time spent suspended (CLOCK_MONOTONIC), in whole milliseconds.
quint64 uptimeMilliseconds();

// The same uptime in nanoseconds, for measuring short stages.
quint64 uptimeNanoseconds();
