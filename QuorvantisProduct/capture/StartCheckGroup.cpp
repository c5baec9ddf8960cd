// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartCheckGroup.h"

// Collects one start's checks until the first giveUp() empties the list and hands each check its
// refusal; a check added after that gets the stored refusal directly.
void StartCheckGroup::add(const std::shared_ptr<StartCheck> &check)
{
    std::exception_ptr refusal;
    {
        const std::lock_guard lock(m_lock);
        if (!m_givenUp) {
            m_checks.append(check);
            return;
        }
        refusal = m_givenUpWith;
    }
    check->giveUp(refusal);
}

void StartCheckGroup::giveUp(std::exception_ptr refusal)
{
    QList<std::shared_ptr<StartCheck>> checks;
    {
        const std::lock_guard lock(m_lock);
        if (m_givenUp)
            return;
        m_givenUp = true;
        m_givenUpWith = refusal;
        checks.swap(m_checks);
    }
    // The list was swapped out above, so the checks' and the pool's locks are taken without
    // holding m_lock.
    for (const std::shared_ptr<StartCheck> &check : std::as_const(checks))
        check->giveUp(refusal);
}
