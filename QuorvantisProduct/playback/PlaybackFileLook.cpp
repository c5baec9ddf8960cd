// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlaybackFileLook.h"

#include <QuorvantisFoundation/SystemScheduler.h>

#include <QCoreApplication>

namespace playback_file_look {

ProductError notAnswering()
{
    return ProductError(QStringLiteral("The Library's disk is not answering. Play the recording again once it answers."));
}

// Never destroyed: a thread held by a disk that stopped answering must not hold the exit.
BlockingPool &pool()
{
    static auto *pool = new BlockingPool(QStringLiteral("quorvantis.playback-files"), 1);
    return *pool;
}

Scheduler &scheduler()
{
    static SystemScheduler scheduler(QCoreApplication::instance());
    return scheduler;
}

}
