// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FutureAwaiter.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QuorvantisFoundation/SharedTask.h>

#include <QFuture>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>

// Runs the event loop until `predicate` holds or `timeout` has passed; returns the predicate.
// Between looks it waits for events, but looks at least every millisecond: a wait that spun would
// take a core from the programs and threads the test waits for, which on a small machine starves
// them.
inline bool runUntil(const std::function<bool()> &predicate,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const QDeadlineTimer deadline(timeout);
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    look.start(std::chrono::milliseconds(1));
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Delivers the posted events and those they post in turn, a few rounds deep: one delivery leaves
// what it posts for the next (a queued step that announces a change a view refreshes on later).
inline void deliverPostedEvents()
{
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents();
}

// Thrown by waitFor when the future is still unsettled at its timeout.
class WaitTimedOut : public std::runtime_error {
public:
    WaitTimedOut() : std::runtime_error("the awaited future did not settle before the timeout") {}
};

// Runs the event loop until the future is settled, then returns its result or rethrows its error
// (CancellationError for a cancelled or abandoned future). At the timeout the test fails and
// WaitTimedOut is thrown.
template<typename T>
T waitFor(QFuture<T> future, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    if (!runUntil([&future] { return isSettled(future); }, timeout)) {
        ADD_FAILURE() << "waitFor: nothing after " << timeout.count() << " ms";
        throw WaitTimedOut();
    }
    return settledOutcome(future);
}

// Runs the event loop until the task has finished, then returns its result (or rethrows its error).
// Named apart from QCoro::waitFor, which argument lookup would also find for a task.
template<typename T>
T waitForTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return waitFor(SharedTask<T>(std::move(task)).future(), timeout);
}
