// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>

#include <QFuture>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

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
    bool ran = false;

    explicit PromisedWorkState(Body work) : body(std::move(work)) {}
    PromisedWorkState(const PromisedWorkState &) = delete;
    PromisedWorkState &operator=(const PromisedWorkState &) = delete;
    ~PromisedWorkState()
    {
        if (!ran)
            settleAsCancelled(promise);
    }

    // Settles the promise with the body's result or its exception, as it is (a QtConcurrent run
    // would wrap foreign exceptions in QUnhandledException).
    void run()
    {
        ran = true;
        promise.start();
        try {
            if constexpr (std::is_void_v<T>)
                body();
            else
                promise.addResult(body());
        } catch (...) {
            promise.setException(std::current_exception());
        }
        promise.finish();
    }
};
}

// Work for a queue or a pool, and the future of its outcome. Work dropped without having run
// (its queue or pool let go of it) settles the future with CancellationError.
template<typename T>
struct PromisedWork {
    QFuture<T> future;
    std::function<void()> work;
};

template<typename Body>
PromisedWork<std::invoke_result_t<Body &>> promisedWork(Body body)
{
    using T = std::invoke_result_t<Body &>;
    auto state = std::make_shared<promised_work_detail::PromisedWorkState<T, Body>>(std::move(body));
    QFuture<T> future = state->promise.future();
    return {std::move(future), [state] { state->run(); }};
}
