// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SharedTask.h>

#include <QObject>

#include <memory>
#include <type_traits>

namespace detail {
// Settles the launch's future with CancellationError when the body never got to run (its
// context was destroyed first), so awaiters are never left hanging.
template<typename T>
struct PendingLaunch {
    std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
    bool started = false;

    ~PendingLaunch()
    {
        if (!started) {
            promise->start();
            promise->setException(std::make_exception_ptr(CancellationError()));
            promise->finish();
        }
    }
};
}

// Starts a coroutine on a later turn of `context`'s event loop: nothing of `body` runs before
// launch() returns, and nothing runs at all when `context` is destroyed first. The returned
// handle can be awaited or dropped; a dropped launch still runs to its end.
template<typename Body>
auto launch(QObject *context, Body body)
{
    using T = typename std::invoke_result_t<Body>::value_type;

    auto pending = std::make_shared<detail::PendingLaunch<T>>();
    SharedTask<T> handle(pending->promise->future());
    QMetaObject::invokeMethod(
        context,
        [pending, body = std::move(body)]() mutable {
            pending->started = true;
            SharedTask<T>::settle(body(), pending->promise);
        },
        Qt::QueuedConnection);
    return handle;
}
