// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QuorvantisFoundation/SharedTask.h>

#include <QFuture>

#include <chrono>
#include <functional>
#include <type_traits>

// Runs the event loop until `predicate` holds or `timeout` has passed; returns the predicate.
inline bool runUntil(const std::function<bool()> &predicate,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const QDeadlineTimer deadline(timeout);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop until the future has a result, then returns it (or rethrows its error).
template<typename T>
T waitFor(QFuture<T> future, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    runUntil([&future] { return future.isFinished(); }, timeout);
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

// Runs the event loop until the task has finished, then returns its result (or rethrows its error).
// Named apart from QCoro::waitFor, which argument lookup would also find for a task.
template<typename T>
T waitForTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return waitFor(SharedTask<T>(std::move(task)).future(), timeout);
}
