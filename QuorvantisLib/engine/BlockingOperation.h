// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SharedTask.h>

#include <QFuture>

#include <qcorotask.h>

#include <chrono>
#include <exception>
#include <type_traits>

// Runs blocking work (slow system queries above all) off the calling thread, so that the main
// thread never waits on it. Bodies from different callers run in parallel on one process-wide
// pool, "quorvantis.blocking-operations", created on first use.
namespace BlockingOperation {

inline BlockingPool &pool()
{
    static BlockingPool pool(QStringLiteral("quorvantis.blocking-operations"));
    return pool;
}

// Awaiting the returned future suspends the caller until the body is done, then resumes it on its
// own thread with the body's result. A body that throws has its exception rethrown unchanged to
// the awaiter, so this one operation serves bodies that can fail and bodies that cannot.
// The body must get everything it needs by value and never touch main-thread state.
template<typename Body>
QFuture<std::invoke_result_t<Body>> run(Body body)
{
    return pool().run(std::move(body));
}

// Ends the await of runWithin() whose limit passed before its body ended.
class TimedOut : public std::exception {
public:
    const char *what() const noexcept override { return "the blocking operation did not end in time"; }
};

// `body` run on `workers`, awaited for at most `limit` on `scheduler`, whose thread the caller is
// on: past it the await ends at once with TimedOut, and once `cancellation` fires with
// CancellationError; the body, left to end on its own, has its result dropped.
template<typename Body>
QCoro::Task<std::invoke_result_t<Body>> runWithin(BlockingPool &workers, Body body, std::chrono::milliseconds limit,
                                                  Scheduler &scheduler, CancellationToken cancellation = {})
{
    using Result = std::invoke_result_t<Body>;
    QFuture<Result> running = workers.run(std::move(body));
    // A future cancelled by its holder ends its await with CancellationError.
    bool timedOut = false;
    const ScheduledTimer deadline = scheduler.schedule(limit, [&timedOut, running]() mutable {
        timedOut = true;
        running.cancel();
    });
    const CancellationRegistration dropping = cancellation.onCancel([running]() mutable { running.cancel(); });
    const SharedTask<Result> done(running);
    try {
        if constexpr (std::is_void_v<Result>) {
            co_await done;
            co_return;
        } else {
            Result result = co_await done;
            co_return result;
        }
    } catch (const CancellationError &) {
        if (!timedOut)
            throw;
    }
    throw TimedOut();
}

// The same on the process-wide pool.
template<typename Body>
QCoro::Task<std::invoke_result_t<Body>> runWithin(Body body, std::chrono::milliseconds limit, Scheduler &scheduler,
                                                  CancellationToken cancellation = {})
{
    return runWithin(pool(), std::move(body), limit, scheduler, std::move(cancellation));
}

}
