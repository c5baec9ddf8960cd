// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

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

// The windows `xdotool search` finds for `arguments` (with --sync, the first it waits for), none
// when it finds none by `timeout`. xdotool gives up with an X error when a window it is looking at
// is destroyed meanwhile, as a dialog's or a menu's short-lived windows are; such a search is run
// again, within the same deadline.
inline QStringList x11WindowSearch(const QStringList &arguments,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const QDeadlineTimer deadline(timeout);
    while (true) {
        QProcess search;
        search.start(QStringLiteral("xdotool"), QStringList { QStringLiteral("search") } + arguments);
        if (!search.waitForFinished(int(deadline.remainingTime()))) {
            search.kill();
            search.waitForFinished();
            return {};
        }
        const bool lostAWindow = search.exitCode() != 0 && search.readAllStandardError().contains("BadWindow");
        if (!lostAWindow || deadline.hasExpired())
            return QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
}

// The mapped windows of process `pid`, as xdotool finds them. No name pattern: xdotool takes a
// window that matches either the pattern or the process, which would be every window.
inline QStringList mappedX11Windows(qint64 pid)
{
    return x11WindowSearch({ QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid) });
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
