// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisPlatform/ProcessLaunchDate.h>

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

// Tells once when one process instance has ended, through a pidfd watched on the main loop.
// `onExit` runs on a later turn of the loop in `context`'s thread, also when the process had
// already ended, or its pid was taken by another process, before the watch began.
class ProcessExitWatch final {
public:
    ProcessExitWatch(qint32 pid, ProcessLaunchDate launchDate, QObject *context, std::function<void()> onExit);
    ProcessExitWatch(const ProcessExitWatch &) = delete;
    ProcessExitWatch &operator=(const ProcessExitWatch &) = delete;

private:
    FileDescriptor m_pidfd;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
