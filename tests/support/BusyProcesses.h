// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

// Child processes that keep the machine's cores busy while a test runs, as other work on a user's
// desktop does: each spins at ordinary priority. None outlives its test: they are killed when this
// object goes, the kernel kills them when the test's process dies, and each ends by itself at its
// deadline, should the test hang or stop.
class BusyProcesses {
public:
    BusyProcesses(int count, std::chrono::seconds lifetime);
    ~BusyProcesses();
    BusyProcesses(const BusyProcesses &) = delete;
    BusyProcesses &operator=(const BusyProcesses &) = delete;

    // `share` busy processes per core this process may run on, rounded up.
    static int perCore(double share);

    int count() const { return int(m_children.size()); }

private:
    std::vector<pid_t> m_children;
};
