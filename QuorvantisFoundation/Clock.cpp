// SPDX-License-Identifier: GPL-3.0-or-later
#include "Clock.h"

#include <ctime>

namespace {
// Reads the kernel clocks and joins seconds and nanoseconds into one count: 2 s and 5 ns become
// 2000000005. Deadlines use the clock that counts through suspend, the uptime functions the one
// that stops.
std::chrono::nanoseconds readClock(clockid_t clock)
{
    timespec value{};
    clock_gettime(clock, &value);
    return std::chrono::seconds(value.tv_sec) + std::chrono::nanoseconds(value.tv_nsec);
}
}

std::chrono::nanoseconds SystemClock::now() const
{
    return readClock(CLOCK_BOOTTIME);
}

QDateTime SystemClock::currentDateTime() const
{
    return QDateTime::currentDateTimeUtc();
}

const Clock &systemClock()
{
    static const SystemClock clock;
    return clock;
}

quint64 uptimeMilliseconds()
{
    // The cast rounds down: 1999999 ns gives 1 ms.
    return quint64(std::chrono::duration_cast<std::chrono::milliseconds>(readClock(CLOCK_MONOTONIC)).count());
}

quint64 uptimeNanoseconds()
{
    return quint64(readClock(CLOCK_MONOTONIC).count());
}
