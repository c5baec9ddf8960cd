// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// What an X tool (xdotool, xprop) prints for `arguments`, trimmed; empty when it fails or hangs.
inline QString x11Tool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(5000)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The mapped windows of process `pid`, as xdotool finds them. No name pattern: xdotool takes a
// window that matches either the pattern or the process, which would be every window.
inline QStringList mappedX11Windows(qint64 pid)
{
    return x11Tool(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid) })
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The mapped windows of process `pid` that are `size` ("540x46") large.
inline QStringList visibleX11Windows(qint64 pid, const QString &size)
{
    QStringList sized;
    for (const QString &window : mappedX11Windows(pid)) {
        if (x11Tool(QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), window })
                .contains(QStringLiteral("Geometry: ") + size))
            sized.append(window);
    }
    return sized;
}
