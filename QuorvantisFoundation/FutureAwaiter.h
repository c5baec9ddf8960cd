// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>

#include <QFuture>
#include <QFutureWatcher>
#include <qcorotask.h>

#include <coroutine>

// How an awaited future ends. A future is settled once it is finished, or once a holder has
// cancelled it (QFuture::cancel()) without an error being on its way. A settled future yields its
// result, rethrows its error unchanged, and ends with CancellationError when it was cancelled or
// abandoned (its promise destroyed unfinished) without a result.
template<typename T>
bool isSettled(const QFuture<T> &future)
{
    return future.isFinished() || (future.isCanceled() && !QFutureInterfaceBase::get(future).hasException());
}

template<typename T>
T settledOutcome(QFuture<T> future)
{
    if (QFutureInterfaceBase::get(future).hasException())
        future.waitForFinished();   // finished: rethrows the error without waiting
    if (future.isCanceled())
        throw CancellationError();
    if constexpr (!std::is_void_v<T>) {
        if (future.resultCount() == 0)
            throw CancellationError();
        return future.result();
    }
}

// Suspends a coroutine until a future is settled, then gives its outcome. Unlike awaiting the
// bare QFuture, a cancelled or abandoned future neither blocks the thread nor crashes.
template<typename T>
class FutureAwaiter {
public:
    explicit FutureAwaiter(QFuture<T> future) : m_future(std::move(future)) {}

    bool await_ready() const { return isSettled(m_future); }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        auto *watcher = new QFutureWatcher<T>();
        const auto resumeWhenSettled = [watcher, awaiting, future = m_future] {
            if (!isSettled(future))
                return;
            watcher->disconnect();
            watcher->deleteLater();
            awaiting.resume();
        };
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, resumeWhenSettled);
        QObject::connect(watcher, &QFutureWatcherBase::canceled, watcher, resumeWhenSettled);
        watcher->setFuture(m_future);
    }

    T await_resume() const { return settledOutcome(m_future); }

private:
    QFuture<T> m_future;
};

// A QFuture is awaited through SharedTask, never bare. QCoro finds the awaiter of a type through
// this hook, which <qcorofuture.h> fills with an awaiter that blocks the thread on a cancelled
// future. Filled here instead, a bare `co_await` of a QFuture stops the build with the sentence
// below, and a file that also includes <qcorofuture.h> stops it with a redefinition. The
// precompiled header of every target includes this file.
template<typename T>
struct BareFutureAwait {
    static_assert(sizeof(T *) == 0,
                  "a QFuture is awaited through SharedTask: `const SharedTask<T> done(future); co_await done;`");
};

namespace QCoro::detail {
template<typename T>
struct awaiter_type<QFuture<T>> {
    using type = BareFutureAwait<T>;
};
}
