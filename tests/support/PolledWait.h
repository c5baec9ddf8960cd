// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/support/EventLoop.h>

#include <QElapsedTimer>

#include <chrono>
#include <functional>

// runUntil for a predicate that asks another process: it is asked at most once every `interval`,
// so that the wait does not keep that process busy answering.
inline bool runUntilAskingEvery(
    std::chrono::milliseconds interval, const std::function<bool()> &predicate, std::chrono::milliseconds timeout)
{
    QElapsedTimer sinceAsked;
    return runUntil(
        [&] {
            if (sinceAsked.isValid() && sinceAsked.elapsed() < interval.count())
                return false;
            sinceAsked.start();
            return predicate();
        },
        timeout);
}
