// SPDX-License-Identifier: GPL-3.0-or-later
#include "BusyProcesses.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

namespace {
// Runs in the forked child of a threaded process: async-signal-safe calls only, then the spin.
[[noreturn]] void spin(pid_t parent, std::chrono::seconds lifetime)
{
    // The death signal is requested before the parent check, so a parent that died earlier shows
    // up as a changed getppid().
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
    // The child inherits the handler and signal mask; a caught or blocked SIGALRM would not end
    // the spin.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(SIGALRM, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // alarm(0) sets no alarm, so `lifetime` must be at least one second.
    alarm(unsigned(lifetime.count()));
    volatile unsigned long turns = 0;
    for (;;)
        turns = turns + 1;
}
}

BusyProcesses::BusyProcesses(int count, std::chrono::seconds lifetime)
{
    const pid_t parent = getpid();
    for (int i = 0; i < count; ++i) {
        const pid_t child = fork();
        if (child == 0)
            spin(parent, lifetime);
        // A failed fork is skipped, leaving count() below the number asked for.
        if (child > 0)
            m_children.push_back(child);
    }
}

BusyProcesses::~BusyProcesses()
{
    for (const pid_t child : m_children)
        kill(child, SIGKILL);
    for (const pid_t child : m_children)
        waitpid(child, nullptr, 0);
}

int BusyProcesses::perCore(double share)
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    // A share of 0.5 on 3 cores gives 2; a failed query counts as one core.
    const int available = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    return int(std::ceil(share * available));
}
