// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SharedTask.h>

#include <QPromise>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// A running session operation handed to its caller, who may await it (`task`) or cancel it
// (`cancellation`). Cancelling ends the operation with CancellationError at once.
template<typename T>
struct SessionTask {
    SharedTask<T> task;
    CancellationSource cancellation;
};

namespace session_task_detail {
// One outcome for two contenders: the first to settle wins, the other is dropped.
template<typename T>
struct Race {
    QPromise<T> promise;
    bool settled = false;

    Race() { promise.start(); }
    void cancel()
    {
        if (std::exchange(settled, true))
            return;
        promise.setException(std::make_exception_ptr(CancellationError()));
        promise.finish();
    }
};

// Runs the work with its callable kept in this frame until the work ends, and settles the race
// with its outcome unless a cancellation settled it first.
template<typename T>
QCoro::Task<void> forward(std::function<QCoro::Task<T>()> start, std::shared_ptr<Race<T>> race)
{
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        QCoro::Task<T> work = start();
        result = co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    if (std::exchange(race->settled, true))
        co_return;
    if (failure)
        race->promise.setException(failure);
    else
        race->promise.addResult(std::move(*result));
    race->promise.finish();
}
}

// Awaits the work `start` begins, or ends with CancellationError as soon as `cancellation` fires,
// whichever comes first; work that loses the race runs on, its callable kept alive, and its
// outcome is dropped. For work that takes no token of its own (a hook of the application shell).
// Main thread only.
template<typename T>
QCoro::Task<T> unlessCancelled(std::function<QCoro::Task<T>()> start, CancellationToken cancellation)
{
    static_assert(!std::is_void_v<T>, "the work gives a result");
    cancellation.throwIfCancelled();
    const auto race = std::make_shared<session_task_detail::Race<T>>();
    const SharedTask<T> outcome(race->promise.future());
    const CancellationRegistration registration = cancellation.onCancel([race] { race->cancel(); });
    session_task_detail::forward(std::move(start), race);
    T result = co_await outcome;
    co_return result;
}
