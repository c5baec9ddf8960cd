// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FutureAwaiter.h>

#include <QFuture>
#include <QPromise>
#include <qcorotask.h>

#include <memory>
#include <type_traits>

// One execution of a coroutine whose outcome several callers await: each awaiter gets the same
// result, or the same exception rethrown. Copies share the execution. Also the way to await a
// QFuture: `const SharedTask<T> done(future); co_await done;` (see FutureAwaiter).
template<typename T>
class SharedTask {
public:
    SharedTask() = default;

    // Takes over a running task; the task is not started a second time.
    explicit SharedTask(QCoro::Task<T> task)
    {
        auto promise = std::make_shared<QPromise<T>>();
        m_future = promise->future();
        settle(std::move(task), std::move(promise));
    }

    // A future is awaited through its SharedTask: `const SharedTask<T> done = pool.run(...);`.
    SharedTask(QFuture<T> future)
        : m_future(std::move(future))
    {
    }

    bool isValid() const { return m_future.isValid(); }
    bool isFinished() const { return m_future.isFinished(); }
    QFuture<T> future() const { return m_future; }

    // Awaiting gives the result or rethrows the error; a future cancelled through future() or
    // abandoned unfinished ends the await with CancellationError.
    FutureAwaiter<T> operator co_await() const { return FutureAwaiter<T>(m_future); }

    // Awaits `task` and settles `promise` with its result or its exception.
    static QCoro::Task<void> settle(QCoro::Task<T> task, std::shared_ptr<QPromise<T>> promise)
    {
        promise->start();
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
            } else {
                T result = co_await std::move(task);
                promise->addResult(std::move(result));
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    }

private:
    QFuture<T> m_future;
};
