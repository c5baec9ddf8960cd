// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/PromisedWork.h>

#include <QFuture>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <mutex>
#include <type_traits>

class StartCheckPool;

// One check on the start checks' pool, held by the starts that wait for it. Thread-safe.
class StartCheck {
public:
    explicit StartCheck(StartCheckPool &pool) : m_pool(pool) {}

    // No start waits for the check any more: while it still runs, it holds no place of the pool,
    // and it counts as hanging. `refusal` is what refused the start (the sentence of its storage
    // that did not answer). Later calls do nothing.
    void giveUp(std::exception_ptr refusal);

    // On the check's thread, around its work.
    void begin();
    void end();

private:
    StartCheckPool &m_pool;
    std::mutex m_lock;
    bool m_running = false;
    bool m_ended = false;
    bool m_givenUp = false;
    bool m_placeReturned = false;
};

// The threads a start's checks of the recognizer and the speech model read files on. A check
// stuck on storage that stopped answering keeps its thread for as long as the storage hangs, so
// these are never the shared pool of short blocking operations that the capture, its journal and
// its save wait on. StorageProbe keeps a stuck file to one of them.
//
// kPlaces checks run at once. A check its start gave up gives its place back while it still runs,
// so checks stuck on one storage never keep a later start's checks waiting; at most
// kHangingLimit of them may hang at once, and a start made then is refused at once with the
// sentence of the storage that did not answer.
class StartCheckPool {
public:
    static constexpr int kPlaces = 8;
    static constexpr int kHangingLimit = 16;

    StartCheckPool();

    template<typename Body>
    struct Run {
        QFuture<std::invoke_result_t<Body &>> future;
        std::shared_ptr<StartCheck> check;
    };

    // Runs `body` on the pool; the future carries its result or its exception, unchanged.
    template<typename Body>
    Run<Body> run(Body body)
    {
        PromisedWork promised = promisedWork(std::move(body));
        auto check = std::make_shared<StartCheck>(*this);
        m_threads.start([check, work = std::move(promised.work)] {
            check->begin();
            work();
            check->end();
        });
        return {std::move(promised.future), std::move(check)};
    }

    // The refusal of a start made while kHangingLimit checks hang; null otherwise.
    std::exception_ptr refusalWhileFull() const;

private:
    friend class StartCheck;
    void giveUp(std::exception_ptr refusal);
    void hangingEnded();
    // A running check that was given up lets another take its place, until it ends.
    void returnPlace();
    void retakePlace();

    QThreadPool m_threads;
    mutable std::mutex m_lock;
    int m_hanging = 0;
    std::exception_ptr m_lastRefusal;
};

StartCheckPool &startCheckPool();
