// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundWrites.h"

#include <atomic>

namespace {
std::atomic<SerialQueue *> madeQueue = nullptr;
}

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
