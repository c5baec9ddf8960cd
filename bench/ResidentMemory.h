// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>

// A field of /proc/<pid>/status (`process` names the folder: "self" or a pid), in KiB ("VmRSS" is
// the resident size, "VmHWM" its peak); -1 when it cannot be read.
inline qint64 processStatusKiB(const QString &process, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The same of this process.
inline qint64 statusKiB(const QByteArray &field)
{
    return processStatusKiB(QStringLiteral("self"), field);
}

// The same of process `pid` in MiB.
inline double statusMiB(qint64 pid, const QByteArray &field)
{
    const qint64 kib = processStatusKiB(QString::number(pid), field);
    return kib < 0 ? -1 : double(kib) / 1024;
}

// Makes the kernel's peak resident size start again from the current one.
inline void resetPeakResidentSize()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}
