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
    explicit BlockingPool(const QString &name, int maxThreads = 4);

    // Runs `body` on the pool; the returned future (awaited through SharedTask) carries its result
    // or its exception, unchanged, and ends with CancellationError when the work is dropped unrun.
    template<typename Body>
    auto run(Body body) -> QFuture<std::invoke_result_t<Body>>
    {
        PromisedWork promised = promisedWork(std::move(body));
        m_pool.start(std::move(promised.work));
        return promised.future;
    }

    void waitForDone() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
};
