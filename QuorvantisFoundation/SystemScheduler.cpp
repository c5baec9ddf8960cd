// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemScheduler.h"

#include <QPointer>
#include <QTimer>

SystemScheduler::SystemScheduler(QObject *context)
    : m_context(context)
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
    auto *timer = new QTimer(m_context);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeating);
    // Qt timers count in whole milliseconds; round up so a wait is never shorter than asked.
    timer->setInterval(std::chrono::ceil<std::chrono::milliseconds>(interval));
    QObject::connect(timer, &QTimer::timeout, timer, [timer, repeating, callback = std::move(callback)] {
        if (!repeating)
            timer->deleteLater();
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
