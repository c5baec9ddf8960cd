// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

// Whether this process has a file mapped whose name starts with `name` ("libQt6Multimedia.so"):
// the libraries it loaded, from /proc/self/maps. Callable before main.
inline bool isMappedLibrary(const QString &name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    for (QByteArray line = maps.readLine(); !line.isEmpty(); line = maps.readLine()) {
        const qsizetype path = line.indexOf('/');
        if (path >= 0 && QFileInfo(QString::fromLocal8Bit(line.mid(path).trimmed())).fileName().startsWith(name))
            return true;
    }
    return false;
}
