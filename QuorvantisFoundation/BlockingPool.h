// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/PromisedWork.h>

#include <QFuture>
#include <QThreadPool>

#include <memory>
#include <type_traits>

// A named pool of threads for blocking work (file and process I/O, slow system queries), so that
// the main thread never waits on it. Work submitted to it runs concurrently.
class BlockingPool {
public:
    // Utility work (previews, housekeeping) runs at a lower scheduling priority than the threads
    // a user waits on, and so do the processes it starts.
    enum class Priority { Normal, Utility };

    explicit BlockingPool(const QString &name, int maxThreads = 4, Priority priority = Priority::Normal);

    // Runs `body` on the pool; the returned future (awaited through SharedTask) carries its result
    // or its exception, unchanged, and ends with CancellationError when the work is dropped unrun.
    template<typename Body>
    auto run(Body body) -> QFuture<std::invoke_result_t<Body>>
    {
        PromisedWork promised = promisedWork(std::move(body));
        start(std::move(promised.work));
        return promised.future;
    }

    void waitForDone() { m_pool.waitForDone(); }

private:
    void start(std::function<void()> work);

    QThreadPool m_pool;
    const Priority m_priority;
};
