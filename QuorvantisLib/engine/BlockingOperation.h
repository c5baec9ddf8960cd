// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/BlockingPool.h>

#include <QFuture>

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

}
