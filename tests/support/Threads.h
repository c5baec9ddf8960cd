// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <future>
#include <chrono>
#include <functional>
#include <thread>

// Runs `work` on a thread of its own and reports whether it returned within `timeout`. A `work`
// that hangs (the fault a test looks for) is left behind on its detached thread instead of hanging
// the test, so it must hold only what it owns (captures by value, shared pointers) and must not
// throw.
inline bool finishesWithin(std::chrono::milliseconds timeout, std::function<void()> work)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread([work = std::move(work), done = std::move(done)]() mutable {
        work();
        work = nullptr;   // its captures go before the caller hears it is done
        done.set_value();
    }).detach();
    return finished.wait_for(timeout) == std::future_status::ready;
}
