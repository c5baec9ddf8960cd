// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessExitWatch.h"

#include "ProcessStat.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// glibc 2.36 declares pidfd_open() without C linkage, so C++ cannot link against it.
int openPidfd(qint32 pid)
{
    return int(syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

ProcessExitWatch::ProcessExitWatch(qint32 pid, ProcessLaunchDate launchDate, QObject *context,
                                   std::function<void()> onExit)
    : m_pidfd(openPidfd(pid))
{
    const auto post = [context, onExit] { QMetaObject::invokeMethod(context, onExit, Qt::QueuedConnection); };
    // The pidfd names whichever process holds the pid now; only a start time read after opening
    // it proves that this is still the instance we were asked about.
    const std::optional<ProcessStat> stat = ProcessStat::read(pid);
    if (!m_pidfd.isValid() || !stat || stat->launchDate != launchDate || stat->isZombie) {
        post();
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_pidfd.get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, context, [this, post] {
        // The pidfd stays readable from now on; one notice is enough.
        m_notifier->setEnabled(false);
        post();
    });
}
