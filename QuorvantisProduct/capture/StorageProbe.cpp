// SPDX-License-Identifier: GPL-3.0-or-later
#include "StorageProbe.h"

#include "StartCheckGroup.h"

#include <QFile>
#include <QHash>

#include <mutex>
#include <sys/stat.h>

namespace storage_probe {

namespace {

// Looks at a path's status on the start checks' pool and lets callers that ask meanwhile share
// that look. answered() finds or starts the entry under probesLock, and the look removes its entry
// once stat() returns, so a later call looks afresh.
std::mutex probesLock;

struct WaitingProbe {
    QFuture<void> answer;
    std::shared_ptr<StartCheck> check;
};

// The looks still waiting for their storage, by path.
QHash<QString, WaitingProbe> &waitingProbes()
{
    static QHash<QString, WaitingProbe> probes;
    return probes;
}

} // namespace

QFuture<void> answered(const QString &path, StartCheckGroup &checks)
{
    std::shared_ptr<StartCheck> check;
    QFuture<void> answer;
    {
        const std::lock_guard lock(probesLock);
        if (const auto waiting = waitingProbes().constFind(path); waiting != waitingProbes().cend()) {
            check = waiting->check;
            answer = waiting->answer;
        } else {
            auto probe = startCheckPool().run([path] {
                struct stat status {};
                stat(QFile::encodeName(path).constData(), &status);
                // answered() holds this lock until it has inserted the entry, so even an instant
                // stat() cannot try to remove it before it is there.
                const std::lock_guard answeredLock(probesLock);
                waitingProbes().remove(path);
            });
            check = probe.check;
            answer = probe.future;
            waitingProbes().insert(path, {answer, check});
        }
    }
    checks.add(check);
    return answer;
}

} // namespace storage_probe
