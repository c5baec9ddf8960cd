// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessStat.h"

#include <QFile>
#include <QFileInfo>

namespace {

// A stat line is a few hundred bytes; the command name is at most 64.
constexpr qint64 kStatLineLimit = 4096;

// Field 22 of the line is the start time; fields are counted from the pid as field 1.
constexpr qsizetype kStartTimeFieldAfterName = 22 - 3;

} // namespace

std::optional<ProcessStat> ProcessStat::read(qint32 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(file.read(kStatLineLimit));
}

std::optional<ProcessStat> ProcessStat::parse(QByteArrayView statLine)
{
    // The command name is the only field that may hold spaces, and it may hold ')' as well: the
    // fields that follow it start after its last ')'.
    const qsizetype nameEnd = statLine.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = statLine.sliced(nameEnd + 1).toByteArray().trimmed().split(' ');
    if (fields.size() <= kStartTimeFieldAfterName || fields.first().size() != 1)
        return std::nullopt;
    bool ok = false;
    const quint64 startTime = fields.at(kStartTimeFieldAfterName).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    const char state = fields.first().at(0);
    return ProcessStat{ProcessLaunchDate{startTime}, state == 'Z' || state == 'X'};
}

std::optional<QString> processExecutablePath(qint32 pid)
{
    if (pid <= 0)
        return std::nullopt;
    const QString path = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
