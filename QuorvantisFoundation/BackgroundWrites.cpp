// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundWrites.h"

#include <QDir>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace {
std::atomic<SerialQueue *> madeQueue = nullptr;

// The queues of the folders written so far, by their cleaned paths. Never destroyed, nor are
// they: a queue whose thread a silent disk holds must not hold the exit.
struct FolderQueues {
    std::mutex lock;
    std::map<QString, SerialQueue *> queues;
};

FolderQueues &folderQueues()
{
    static auto *made = new FolderQueues;
    return *made;
}
} // namespace

SerialQueue &backgroundWrites()
{
    static auto *queue = new SerialQueue(QStringLiteral("quorvantis.background-writes"), SerialQueue::Priority::Utility);
    madeQueue = queue;
    return *queue;
}

void waitForBackgroundWrites()
{
    if (SerialQueue *queue = madeQueue.load())
        queue->perform([] {}).waitForFinished();
}

SerialQueue &folderWrites(const QString &folder)
{
    FolderQueues &made = folderQueues();
    const std::lock_guard lock(made.lock);
    SerialQueue *&queue = made.queues[QDir::cleanPath(folder)];
    if (!queue)
        queue = new SerialQueue(QStringLiteral("quorvantis.folder-writes"));
    return *queue;
}

void waitForFolderWrites(const QString &path)
{
    const QString within = QDir::cleanPath(path);
    std::vector<QFuture<void>> ended;
    {
        FolderQueues &made = folderQueues();
        const std::lock_guard lock(made.lock);
        for (const auto &[folder, queue] : made.queues) {
            if (folder == within || folder.startsWith(within + u'/'))
                ended.push_back(queue->perform([] {}));
        }
    }
    for (QFuture<void> &end : ended)
        end.waitForFinished();
}
