// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StartCheckPool.h"

#include <QList>

#include <exception>
#include <memory>
#include <mutex>

// The checks one start waits for, given up together once it no longer does (it was refused,
// cancelled or replaced): what still hangs then holds no place a later start needs. Thread-safe.
class StartCheckGroup {
public:
    // Runs `body` on the start checks' pool as one of the group; one run after giveUp() is given
    // up at once.
    template<typename Body>
    auto run(Body body)
    {
        auto started = startCheckPool().run(std::move(body));
        add(started.check);
        return started.future;
    }

    // A check of the pool this start waits for too (a look joined with another start's).
    void add(const std::shared_ptr<StartCheck> &check);
    // `refusal` is what refused the start: the sentence of its storage still silent.
    void giveUp(std::exception_ptr refusal);

private:
    mutable std::mutex m_lock;
    QList<std::shared_ptr<StartCheck>> m_checks;
    std::exception_ptr m_givenUpWith;
    bool m_givenUp = false;
};
