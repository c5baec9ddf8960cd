// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/ProductError.h>

#include <QuorvantisLib/engine/BlockingOperation.h>

#include <chrono>
#include <type_traits>

// The file calls of Play (whether a recording's audio is there, its header, a hosted recording's
// cached copy and its download) on a thread of their own, in the order asked, never on the main
// thread: the Library's disk may stop answering (a network home whose server went away). A look
// that has not answered within kLimit ends with notAnswering(); its thread stays held until the
// disk answers, and later looks wait behind it for their own limit. Called on the main thread.
namespace playback_file_look {

inline constexpr std::chrono::seconds kLimit{10};

// Play ended because the Library's disk did not answer.
ProductError notAnswering();

// The look's one thread, and the main thread's scheduler its limit runs on.
BlockingPool &pool();
Scheduler &scheduler();

// `body` run on the look's thread; its result, or its exception unchanged. Throws notAnswering()
// once kLimit passed first.
template<typename Body>
QCoro::Task<std::invoke_result_t<Body>> run(Body body)
{
    try {
        QCoro::Task<std::invoke_result_t<Body>> looking =
            BlockingOperation::runWithin(pool(), std::move(body), kLimit, scheduler());
        co_return co_await std::move(looking);
    } catch (const BlockingOperation::TimedOut &) {
    }
    throw notAnswering();
}

}
