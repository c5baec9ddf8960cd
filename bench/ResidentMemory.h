// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>

// A field of a process's status file (/proc/<pid>/status), in KiB ("VmRSS" is the resident size,
// "VmHWM" its peak); -1 when it cannot be read.
inline qint64 statusKiB(const QString &statusFile, const QByteArray &field)
{
    QFile status(statusFile);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// A field of this process's status, in KiB.
inline qint64 statusKiB(const QByteArray &field)
{
    return statusKiB(QStringLiteral("/proc/self/status"), field);
}

// A field of another process's status, in MiB; negative when it cannot be read.
inline double statusMiB(qint64 pid, const QByteArray &field)
{
    const qint64 kib = statusKiB(QStringLiteral("/proc/%1/status").arg(pid), field);
    return kib < 0 ? -1 : double(kib) / 1024;
}

// Makes the kernel's peak resident size start again from the current one.
inline void resetPeakResidentSize()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}
