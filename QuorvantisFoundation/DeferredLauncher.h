// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/PromisedWork.h>
#include <QuorvantisFoundation/SharedTask.h>

#include <QObject>

#include <memory>
#include <type_traits>

namespace launch_detail {
// Settles the launch's future with CancellationError when the body never got to run (its
// context was destroyed first), so awaiters are never left hanging.
template<typename T>
struct PendingLaunch {
    std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
    bool started = false;

    ~PendingLaunch()
    {
        if (!started)
            settleAsCancelled(*promise);
    }
};

// Runs the body with the body itself kept in this coroutine's frame: a lambda's captures live as
// long as the coroutine it started, not only until its first suspension.
template<typename Body>
std::invoke_result_t<Body &> runKeepingBody(Body body)
{
    auto running = body();
    if constexpr (std::is_void_v<typename decltype(running)::value_type>)
        co_await std::move(running);
    else
        co_return co_await std::move(running);
}
}

// Starts a coroutine on a later turn of `context`'s event loop: nothing of `body` runs before
// launch() returns, and nothing runs at all when `context` is destroyed first. The body (with its
// captures) lives until the coroutine ends. The returned handle can be awaited or dropped; a
// dropped launch still runs to its end.
//
// Once started, the body runs on even when `context` is destroyed meanwhile: a body that reaches
// an object after a co_await captures it as a QPointer (or a weak_ptr) and checks it after every
// suspension, never as a raw `this`.
template<typename Body>
auto launch(QObject *context, Body body)
{
    using T = typename std::invoke_result_t<Body &>::value_type;

    auto pending = std::make_shared<launch_detail::PendingLaunch<T>>();
    SharedTask<T> handle(pending->promise->future());
    QMetaObject::invokeMethod(
        context,
        [pending, body = std::move(body)]() mutable {
            pending->started = true;
            SharedTask<T>::settle(launch_detail::runKeepingBody(std::move(body)), pending->promise);
        },
        Qt::QueuedConnection);
    return handle;
}
