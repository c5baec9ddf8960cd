// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFuture>
#include <QPromise>
#include <qcorofuture.h>
#include <qcorotask.h>

#include <coroutine>
#include <memory>
#include <type_traits>

// One execution of a coroutine whose outcome several callers await: each awaiter gets the same
// result, or the same exception rethrown. Copies share the execution.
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

    explicit SharedTask(QFuture<T> future)
        : m_future(std::move(future))
    {
    }

    bool isValid() const { return m_future.isValid(); }
    bool isFinished() const { return m_future.isFinished(); }
    QFuture<T> future() const { return m_future; }

    auto operator co_await() const { return Awaiter(qCoro(m_future).waitForFinished()); }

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
    // Keeps the waiting task alive for as long as the caller is suspended on it.
    class Awaiter {
    public:
        explicit Awaiter(QCoro::Task<T> waiting)
            : m_waiting(std::move(waiting))
            , m_awaiter(m_waiting.operator co_await())
        {
        }
        bool await_ready() { return m_awaiter.await_ready(); }
        auto await_suspend(std::coroutine_handle<> handle) { return m_awaiter.await_suspend(handle); }
        auto await_resume() { return m_awaiter.await_resume(); }

    private:
        QCoro::Task<T> m_waiting;
        decltype(std::declval<const QCoro::Task<T> &>().operator co_await()) m_awaiter;
    };

    QFuture<T> m_future;
};
