// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureStartLimit.h"

// Refuses the preparation a start awaits once either of two timers fires: both call pass(), which
// latches m_passed and runs the m_refuse that await() set.
ProductError CaptureStartLimit::notAnswering()
{
    return ProductError(
        QStringLiteral("The Library's disk is not answering. Start recording again once it answers."));
}

BlockingPool &CaptureStartLimit::pool()
{
    static auto *pool = new BlockingPool(QStringLiteral("quorvantis.capture-start-files"), 1);
    return *pool;
}

CaptureStartLimit::CaptureStartLimit(Scheduler &scheduler)
    : m_scheduler(scheduler)
    , m_limit(scheduler.schedule(kLimit, [this] { pass(); }))
{
}

void CaptureStartLimit::limitForQuit()
{
    // The first timer keeps running, so a start with two seconds left still has only those two.
    if (!m_passed && !m_quitLimit.isActive())
        m_quitLimit = m_scheduler.schedule(kLimitWhileQuitting, [this] { pass(); });
}

void CaptureStartLimit::pass()
{
    // A preparation that ended first stands, though its outcome has not reached the start yet.
    if (m_passed || (m_preparationEnded && m_preparationEnded()))
        return;
    m_passed = true;
    if (m_refuse)
        m_refuse();
}
