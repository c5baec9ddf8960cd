// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Clock.h>
#include <QuorvantisFoundation/FileDescriptor.h>

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

class QSocketNotifier;

// The armed waits of the SystemSchedulers of one context and clock: a single timerfd on
// CLOCK_BOOTTIME, armed for the earliest wait and watched by a socket notifier on the thread of
// the context, whose child it is. The boot clock keeps counting while the computer sleeps (Qt's timers count
// CLOCK_MONOTONIC, which stops), so a wait ends on time after a resume. When the descriptor fires,
// each wait is still checked against the scheduler's clock: a wait never ends early.
class BootClockWaits final : public QObject {
    Q_OBJECT

public:
    using Id = quint64;

    // The one of `context` and `clock` (made on first use, as the context's child); throws std::system_error when no
    // timer descriptor can be made. Call it on the context's thread.
    static BootClockWaits &of(QObject *context, const Clock &clock);

    // Runs `callback` once `delay` has passed on the clock (a negative delay as zero; zero on a
    // later turn of the event loop), and then every `interval` when one is given.
    Id add(std::chrono::nanoseconds delay, std::optional<std::chrono::nanoseconds> interval,
           std::function<void()> callback);
    void remove(Id id);

    // The timer descriptor, for tests that look at how it is armed.
    int descriptor() const { return m_timer.get(); }

private:
    struct Wait {
        std::chrono::nanoseconds dueAt;
        std::optional<std::chrono::nanoseconds> interval;
        std::function<void()> callback;
    };

    BootClockWaits(QObject *context, const Clock &clock, FileDescriptor timer);

    void runDue();
    // Arms the descriptor for the earliest wait, or disarms it when none is left.
    void arm();

    const Clock *m_clock;
    FileDescriptor m_timer;
    QSocketNotifier *m_notifier;
    Id m_nextId = 1;
    std::unordered_map<Id, Wait> m_waits;
    // Due time, then order of adding.
    std::set<std::pair<std::chrono::nanoseconds, Id>> m_order;
};
