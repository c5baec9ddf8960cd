// SPDX-License-Identifier: GPL-3.0-or-later
#include "BootClockWaits.h"

#include <QPointer>
#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace {
constexpr const char *kObjectName = "quorvantis-boot-clock-waits";

timespec timespecOf(std::chrono::nanoseconds value)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(value);
    return { time_t(seconds.count()), long((value - seconds).count()) };
}
}

BootClockWaits &BootClockWaits::of(QObject *context, const Clock &clock)
{
    for (BootClockWaits *existing : context->findChildren<BootClockWaits *>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly)) {
        if (existing->m_clock == &clock)
            return *existing;
    }
    FileDescriptor timer(timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK));
    if (!timer.isValid())
        throw std::system_error(errno, std::generic_category(), "timerfd_create");
    return *new BootClockWaits(context, clock, std::move(timer));
}

BootClockWaits::BootClockWaits(QObject *context, const Clock &clock, FileDescriptor timer)
    : QObject(context)
    , m_clock(&clock)
    , m_timer(std::move(timer))
    , m_notifier(new QSocketNotifier(m_timer.get(), QSocketNotifier::Read, this))
{
    setObjectName(QLatin1String(kObjectName));
    connect(m_notifier, &QSocketNotifier::activated, this, &BootClockWaits::runDue);
}

BootClockWaits::Id BootClockWaits::add(std::chrono::nanoseconds delay,
                                       std::optional<std::chrono::nanoseconds> interval,
                                       std::function<void()> callback)
{
    const Id id = m_nextId++;
    const std::chrono::nanoseconds dueAt = m_clock->now() + std::max(delay, std::chrono::nanoseconds::zero());
    m_waits.emplace(id, Wait { dueAt, interval, std::move(callback) });
    m_order.emplace(dueAt, id);
    if (m_order.begin()->second == id)
        arm();
    return id;
}

void BootClockWaits::remove(Id id)
{
    const auto found = m_waits.find(id);
    if (found == m_waits.end())
        return;
    const bool wasEarliest = m_order.begin()->second == id;
    m_order.erase({ found->second.dueAt, id });
    m_waits.erase(found);
    if (wasEarliest)
        arm();
}

void BootClockWaits::runDue()
{
    quint64 expirations = 0;
    // Nothing to read when the descriptor was armed again since it fired.
    [[maybe_unused]] const ssize_t read = ::read(m_timer.get(), &expirations, sizeof expirations);

    // Only the waits due now run, each once: what their callbacks add runs on a later turn, so a
    // repeating wait of no interval cannot hold the thread.
    const std::chrono::nanoseconds now = m_clock->now();
    const QPointer<BootClockWaits> alive(this);
    std::vector<Id> due;
    for (const auto &[dueAt, id] : m_order) {
        if (dueAt > now)
            break;
        due.push_back(id);
    }
    for (const Id id : due) {
        const auto found = m_waits.find(id);
        if (found == m_waits.end())
            continue; // removed by an earlier callback
        Wait &wait = found->second;
        m_order.erase({ wait.dueAt, id });
        std::function<void()> callback;
        if (wait.interval) {
            // Keeps the cadence; a tick missed altogether is not made up.
            wait.dueAt += *wait.interval;
            if (wait.dueAt <= now)
                wait.dueAt = now + *wait.interval;
            m_order.emplace(wait.dueAt, id);
            callback = wait.callback;
        } else {
            callback = std::move(wait.callback);
            m_waits.erase(found);
        }
        callback();
        if (!alive)
            return; // a callback deleted the context
    }
    arm();
}

void BootClockWaits::arm()
{
    itimerspec setting {};
    if (!m_order.empty()) {
        // A zero value would disarm the descriptor: what is due already fires after a nanosecond.
        const std::chrono::nanoseconds remaining = m_order.begin()->first - m_clock->now();
        setting.it_value = timespecOf(std::max(remaining, std::chrono::nanoseconds(1)));
    }
    timerfd_settime(m_timer.get(), 0, &setting, nullptr);
}
