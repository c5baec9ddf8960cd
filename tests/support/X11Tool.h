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

// The mapped windows of process `pid` that are `size` ("540x46") large, as xdotool finds them.
inline QStringList visibleX11Windows(qint64 pid, const QString &size)
{
    QStringList sized;
    const QStringList windows = x11Tool(QStringLiteral("xdotool"),
                                        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                          QString::number(pid), QStringLiteral(".") })
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &window : windows) {
        if (x11Tool(QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), window })
                .contains(QStringLiteral("Geometry: ") + size))
            sized.append(window);
    }
    return sized;
}
