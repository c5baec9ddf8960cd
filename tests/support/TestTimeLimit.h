// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Bounds each test of a program that runs many tests in one process (a shard under ctest): a
// test still running `limit` after it started is named on the error output and the process ends
// with a failure, as ctest's own time-out would end a program of one test. The watch runs on a
// thread of its own, so a test that blocks the main thread or its event loop is caught too.
class TestTimeLimit : public testing::EmptyTestEventListener {
public:
    explicit TestTimeLimit(std::chrono::seconds limit);
    ~TestTimeLimit() override;

    // The limit in seconds that QUORVANTIS_TEST_TIME_LIMIT asks for; none when it is unset or not a
    // positive number.
    static std::optional<std::chrono::seconds> fromEnvironment();

    void OnTestStart(const testing::TestInfo &test) override;
    void OnTestEnd(const testing::TestInfo &test) override;

private:
    void watch();

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_running; // empty between tests
    std::chrono::steady_clock::time_point m_deadline;
    bool m_stopping = false;
    std::thread m_watcher;
};
