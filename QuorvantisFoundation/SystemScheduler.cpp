// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemScheduler.h"

#include <QPointer>
#include <QTimer>

namespace {
// The next step towards `remaining`: Qt timers count in whole milliseconds, rounded up so that a
// wait is never shorter than asked.
std::chrono::milliseconds timerStep(std::chrono::nanoseconds remaining)
{
    const auto step = std::chrono::ceil<std::chrono::milliseconds>(std::max(remaining, std::chrono::nanoseconds::zero()));
    return std::min(step, SystemScheduler::kLongestTimerStep);
}
}

SystemScheduler::SystemScheduler(QObject *context, const Clock &clock)
    : m_context(context)
    , m_clock(&clock)
{
}

ScheduledTimer SystemScheduler::schedule(std::chrono::nanoseconds delay, std::function<void()> callback)
{
    return start(delay, false, std::move(callback));
}

ScheduledTimer SystemScheduler::scheduleRepeating(std::chrono::nanoseconds interval,
                                                  std::function<void()> callback)
{
    return start(interval, true, std::move(callback));
}

ScheduledTimer SystemScheduler::start(std::chrono::nanoseconds interval, bool repeating,
                                      std::function<void()> callback)
{
    interval = std::max(interval, std::chrono::nanoseconds::zero());
    auto *timer = new QTimer(m_context);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    timer->setInterval(timerStep(interval));
    const Clock *clock = m_clock;
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, clock, interval, repeating, dueAt = clock->now() + interval,
                      callback = std::move(callback)]() mutable {
                         const std::chrono::nanoseconds now = clock->now();
                         if (now < dueAt) {
                             timer->start(timerStep(dueAt - now));
                             return;
                         }
                         if (repeating) {
                             // Keeps the cadence; a tick missed altogether is not made up.
                             dueAt += interval;
                             if (dueAt <= now)
                                 dueAt = now + interval;
                             timer->start(timerStep(interval));
                         } else {
                             timer->deleteLater();
                         }
                         callback();
                     });
    timer->start();
    return ScheduledTimer([guard = QPointer<QTimer>(timer)] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    });
}

void SystemScheduler::post(std::function<void()> callback)
{
    QMetaObject::invokeMethod(m_context, std::move(callback), Qt::QueuedConnection);
}
