// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/PromiseFulfilment.h>

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <thread>
#include <type_traits>

struct _GMainContext;
struct _GMainLoop;

// A named thread that runs a GLib main loop on a main context of its own. Libraries that deliver
// their events through a GLib main context (libatspi) are handed that context, so that their calls
// and their event callbacks all run on this one thread. Work runs in submission order; destroying
// the worker runs what was already submitted, then joins the thread.
class GLibWorker {
public:
    explicit GLibWorker(QString name);
    GLibWorker(const GLibWorker &) = delete;
    GLibWorker &operator=(const GLibWorker &) = delete;
    ~GLibWorker();

    _GMainContext *context() const { return m_context; }
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

    void dispatch(std::function<void()> work);

    // Runs `body` on the worker; the returned future (awaitable with co_await) carries its result
    // or its exception.
    template<typename Body>
    auto perform(Body body) -> QFuture<std::invoke_result_t<Body>>
    {
        using T = std::invoke_result_t<Body>;
        auto promise = std::make_shared<QPromise<T>>();
        auto future = promise->future();
        dispatch([promise, body = std::move(body)]() mutable { fulfil(*promise, body); });
        return future;
    }

private:
    QString m_name;
    _GMainContext *m_context;
    _GMainLoop *m_loop;
    std::thread m_thread;
};
