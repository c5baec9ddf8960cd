// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Runs `work` on a thread of its own and reports whether it returned within `timeout`. A `work`
// that hangs (the fault a test looks for) is left behind on its detached thread instead of hanging
// the test, so it must hold only what it owns (captures by value, shared pointers) and must not
// throw.
inline bool finishesWithin(std::chrono::milliseconds timeout, std::function<void()> work)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([work = std::move(work), done]() mutable {
        work();
        work = nullptr;   // its captures go before the caller hears it is done
        *done = true;
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!*done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return *done;
}
