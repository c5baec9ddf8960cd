// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <functional>

namespace CLIRunner {
// What a run tells its observer about the process-group leader: a wait saw it exit (it is still
// unreaped then), a signal is about to go to its group, or it was reaped with a status.
class ProcessLifecycleEvent {
public:
    enum class Case { leaderExited, signalSent, leaderReaped };

    static ProcessLifecycleEvent leaderExited() { return { Case::leaderExited, 0 }; }
    static ProcessLifecycleEvent signalSent(int signal) { return { Case::signalSent, signal }; }
    static ProcessLifecycleEvent leaderReaped(qint32 status) { return { Case::leaderReaped, status }; }

    Case eventCase() const { return m_case; }
    // The signal of `signalSent`, the status of `leaderReaped`; 0 otherwise.
    int value() const { return m_value; }

    bool operator==(const ProcessLifecycleEvent &) const = default;

private:
    ProcessLifecycleEvent(Case eventCase, int value)
        : m_case(eventCase)
        , m_value(value)
    {
    }

    Case m_case;
    int m_value;
};

using LifecycleObserver = std::function<void(const ProcessLifecycleEvent &)>;
}
