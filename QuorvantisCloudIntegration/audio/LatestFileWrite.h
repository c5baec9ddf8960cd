// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

// Replaces one file behind its callers, so that none of them waits on its disk: each write goes
// to the process's queue of background writes (backgroundWrites()), in the order handed over. A
// write holds the whole state as it was when handed over, so one still waiting for its turn when a
// later one is handed over is skipped, and the failure of one that a later write supersedes is not
// told: the later one settles what the file holds. Called on one thread.
class LatestFileWrite {
public:
    using FailureHandler = std::function<void(const QString &description)>;

    // Runs `write` on the queue unless a later write was handed over before its turn. What it
    // throws as a UserFacingError goes to `onFailure`, on the queue's thread, unless a later write
    // was handed over by then.
    void hand(std::function<void()> write, FailureHandler onFailure);

private:
    // The count of writes handed over, shared with the queue.
    std::shared_ptr<std::atomic<quint64>> m_handed = std::make_shared<std::atomic<quint64>>(0);
};
