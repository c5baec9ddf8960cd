// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartCheckPool.h"

// Keeps the pool's thread limit and its count of hanging checks in step with checks given up
// before or during their work. giveUp() counts the check as hanging, and whichever of giveUp() and
// begin() comes second frees its place; end() undoes both. The check's lock is taken before the
// pool's.
void StartCheck::giveUp(std::exception_ptr refusal)
{
    const std::lock_guard lock(m_lock);
    if (m_givenUp || m_ended)
        return;
    m_givenUp = true;
    m_pool.giveUp(std::move(refusal));
    if (m_running) {
        m_placeReturned = true;
        m_pool.returnPlace();
    }
}

void StartCheck::begin()
{
    const std::lock_guard lock(m_lock);
    m_running = true;
    if (m_givenUp) {
        m_placeReturned = true;
        m_pool.returnPlace();
    }
}

void StartCheck::end()
{
    const std::lock_guard lock(m_lock);
    m_ended = true;
    // One running check that was given up lifts the limit from 8 to 9; taking the place back here
    // lowers it to 8 again.
    if (m_placeReturned)
        m_pool.retakePlace();
    if (m_givenUp)
        m_pool.hangingEnded();
}

StartCheckPool::StartCheckPool()
{
    m_threads.setObjectName(QStringLiteral("quorvantis.start-checks"));
    m_threads.setMaxThreadCount(kPlaces);
}

std::exception_ptr StartCheckPool::refusalWhileFull() const
{
    const std::lock_guard lock(m_lock);
    return m_hanging >= kHangingLimit ? m_lastRefusal : nullptr;
}

void StartCheckPool::giveUp(std::exception_ptr refusal)
{
    const std::lock_guard lock(m_lock);
    ++m_hanging;
    if (refusal)
        m_lastRefusal = std::move(refusal);
}

void StartCheckPool::hangingEnded()
{
    const std::lock_guard lock(m_lock);
    --m_hanging;
}

void StartCheckPool::returnPlace()
{
    // Without a reservation before it, this raises the pool's limit by one until retakePlace().
    m_threads.releaseThread();
}

void StartCheckPool::retakePlace()
{
    m_threads.reserveThread();
}

StartCheckPool &startCheckPool()
{
    static StartCheckPool pool;
    return pool;
}
