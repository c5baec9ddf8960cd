// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/SerialQueue.h>

#include <tests/support/EventLoop.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Checks that a utility queue runs its work at a niceness of 10 or more while a normal queue keeps
// the caller's; Linux keeps niceness per thread, hence the thread id.
int threadNiceness()
{
    return ::getpriority(PRIO_PROCESS, id_t(::gettid()));
}

TEST(SerialQueuePriority, UtilityWorkRunsNicerThanNormalWork)
{
    SerialQueue normal(QStringLiteral("test.normal"));
    SerialQueue utility(QStringLiteral("test.utility"), SerialQueue::Priority::Utility);
    EXPECT_EQ(waitFor(normal.perform(threadNiceness)), threadNiceness());
    EXPECT_GE(waitFor(utility.perform(threadNiceness)), 10);
}

}
