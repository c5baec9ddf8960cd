// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <qcorotask.h>

// A task that has already finished with `value`, for fakes that answer at once: awaiting it goes
// on without suspending.
template<typename T>
QCoro::Task<T> readyTask(T value)
{
    co_return value;
}

inline QCoro::Task<void> readyTask()
{
    co_return;
}
