// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/ProcessLaunchDate.h>

#include <QByteArrayView>
#include <QString>

#include <optional>

// What the kernel says of one process in /proc/<pid>/stat: when it started and whether it has
// already exited.
struct ProcessStat {
    ProcessLaunchDate launchDate;
    // Exited and not yet reaped by its parent.
    bool isZombie = false;

    bool operator==(const ProcessStat &) const = default;

    // Nothing when the process is gone or its record cannot be read.
    static std::optional<ProcessStat> read(qint32 pid);
    // Parses one stat line; the command name may hold spaces and parentheses.
    static std::optional<ProcessStat> parse(QByteArrayView statLine);
};

// The resolved path of the process's executable, or nothing when it cannot be read (another
// user's process, a zombie, a deleted file).
std::optional<QString> processExecutablePath(qint32 pid);
