// SPDX-License-Identifier: GPL-3.0-or-later
#include "StorageProbe.h"

#include "StartCheckPool.h"

#include <QFile>
#include <QHash>

#include <mutex>
#include <sys/stat.h>

namespace storage_probe {

namespace {

std::mutex probesLock;
// The looks still waiting for their storage, by path.
QHash<QString, QFuture<void>> &waitingProbes()
{
    static QHash<QString, QFuture<void>> probes;
    return probes;
}

} // namespace

QFuture<void> answered(const QString &path)
{
    const std::lock_guard lock(probesLock);
    if (const auto waiting = waitingProbes().constFind(path); waiting != waitingProbes().cend())
        return *waiting;
    QFuture<void> probe = startCheckPool().run([path] {
        struct stat status {};
        stat(QFile::encodeName(path).constData(), &status);
        const std::lock_guard answeredLock(probesLock);
        waitingProbes().remove(path);
    });
    waitingProbes().insert(path, probe);
    return probe;
}

} // namespace storage_probe
