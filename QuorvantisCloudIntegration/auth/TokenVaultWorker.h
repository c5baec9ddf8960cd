// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudTokenStoring.h"

#include <QuorvantisFoundation/PromisedWork.h>

#include <QFuture>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>

// Runs the calls of a vault one at a time, in order, on a thread of its own, so that the main
// thread never waits on the keyring: a locked one's unlock prompt stands for as long as the user
// leaves it. A job that reads and then writes (a compare-and-replace) runs whole before the next
// one begins, so no other call of this worker comes between its steps.
//
// Stopping the worker (stop(), at the latest when it is destroyed) drops the jobs that have not
// begun (their futures end with CancellationError), abandons the vault, which ends a call that
// still waits on the keyring (its unlock prompt left to the user), and joins the thread: nobody waits
// for the user's answer to quit, and nothing of the worker's runs after it has stopped. A vault
// that does not end its call within the stop patience leaves the thread detached, holding only
// what it owns: the queue, the vault and its job, whose future then ends with CancellationError at
// once, so that no awaiter waits for a call that may never return. A job given to a stopped worker
// ends with CancellationError unrun.
class TokenVaultWorker {
public:
    static constexpr std::chrono::milliseconds kStopPatience{2000};

    explicit TokenVaultWorker(std::shared_ptr<CloudTokenStoring> vault,
                              std::chrono::milliseconds stopPatience = kStopPatience);
    TokenVaultWorker(const TokenVaultWorker &) = delete;
    TokenVaultWorker &operator=(const TokenVaultWorker &) = delete;
    ~TokenVaultWorker();

    // Stops the worker as described above; once only, later calls return at once.
    void stop();

    // Runs `job` with the vault; the future (awaited through SharedTask) carries its result or its
    // exception, unchanged.
    template<typename Job>
    auto perform(Job job) -> QFuture<std::invoke_result_t<Job, CloudTokenStoring &>>
    {
        PromisedWork promised = promisedWork([vault = m_vault, job = std::move(job)]() mutable { return job(*vault); });
        dispatch(std::move(promised.work), std::move(promised.abandon));
        return promised.future;
    }

private:
    struct Queue;

    void dispatch(std::function<void()> work, std::function<void()> abandon);

    const std::shared_ptr<CloudTokenStoring> m_vault;
    const std::chrono::milliseconds m_stopPatience;
    const std::shared_ptr<Queue> m_queue;
    std::thread m_thread;
};
