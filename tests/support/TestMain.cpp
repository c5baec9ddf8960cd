// SPDX-License-Identifier: GPL-3.0-or-later
// Runs every test inside a Qt application, so that event loops, timers and widgets work. Unit
// and ui tests draw offscreen; integration tests choose their display through QT_QPA_PLATFORM.
// ctest runs a unit or ui program in shards (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX), many tests to
// a process, and bounds each test through QUORVANTIS_TEST_TIME_LIMIT (TestTimeLimit.h). Addresses
// and folders opened through the desktop go to the tests' own handlers (TestDesktopHandlers.h). A
// program ends as the application does (ProcessEnd.h).
#include "TestDesktopHandlers.h"
#include "TestTimeLimit.h"

#include <QuorvantisPlatform/linux/ProcessEnd.h>

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

namespace {
int runTests(int argc, char **argv)
{
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<TestTimeLimit> limit;
    if (const std::optional<std::chrono::seconds> seconds = TestTimeLimit::fromEnvironment()) {
        limit = std::make_unique<TestTimeLimit>(*seconds);
        testing::UnitTest::GetInstance()->listeners().Append(limit.get());
    }
    const int failed = RUN_ALL_TESTS();
    if (limit)
        testing::UnitTest::GetInstance()->listeners().Release(limit.get());
    return failed;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    useTestDesktopHandlers();
    endProcess(runTests(argc, argv));
}
