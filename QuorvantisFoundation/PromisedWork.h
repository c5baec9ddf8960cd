// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>

#include <QFuture>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>

// Settles a promise whose work will never run with CancellationError, so that its awaiters end.
template<typename T>
void settleAsCancelled(QPromise<T> &promise)
{
    promise.start();
    promise.setException(std::make_exception_ptr(CancellationError()));
    promise.finish();
}

namespace promised_work_detail {
template<typename T, typename Body>
struct PromisedWorkState {
    QPromise<T> promise;
    Body body;
    // Guards `settled`: the work settles the promise on its thread, abandon() on another.
    std::mutex mutex;
    bool settled = false;

    explicit PromisedWorkState(Body work) : body(std::move(work)) {}
    PromisedWorkState(const PromisedWorkState &) = delete;
    PromisedWorkState &operator=(const PromisedWorkState &) = delete;
    ~PromisedWorkState()
    {
        if (!settled)
            settleAsCancelled(promise);
    }

    // Settles the promise with the body's result or its exception, as it is (a QtConcurrent run
    // would wrap foreign exceptions in QUnhandledException), unless it was abandoned first.
    void run()
    {
        {
            const std::lock_guard lock(mutex);
            if (settled)
                return;
            promise.start();
        }
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> result;
        try {
            if constexpr (std::is_void_v<T>) {
                body();
                result.emplace();
            } else {
                result.emplace(body());
            }
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        if (settled)
            return;
        settled = true;
        if (error)
            promise.setException(error);
        else if constexpr (!std::is_void_v<T>)
            promise.addResult(std::move(*result));
        promise.finish();
    }

    // Settles the promise with CancellationError now, whether the work has not begun or is still
    // running; what the work gives later is dropped.
    void abandon()
    {
        const std::lock_guard lock(mutex);
        if (settled)
            return;
        settled = true;
        settleAsCancelled(promise);
    }
};
}

// Work for a queue or a pool, and the future of its outcome. Work dropped without having run
// (its queue or pool let go of it) settles the future with CancellationError; so does `abandon`,
// callable from any thread, for work its owner no longer waits for, even while it runs.
template<typename T>
struct PromisedWork {
    QFuture<T> future;
    std::function<void()> work;
    std::function<void()> abandon;
};

template<typename Body>
PromisedWork<std::invoke_result_t<Body &>> promisedWork(Body body)
{
    using T = std::invoke_result_t<Body &>;
    auto state = std::make_shared<promised_work_detail::PromisedWorkState<T, Body>>(std::move(body));
    QFuture<T> future = state->promise.future();
    return {std::move(future), [state] { state->run(); }, [state] { state->abandon(); }};
}
