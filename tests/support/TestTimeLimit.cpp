// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestTimeLimit.h"

#include <cstdio>
#include <cstdlib>

// Ends the process when one test runs too long. The constructor starts a watcher thread;
// OnTestStart and OnTestEnd set the test's name and deadline under m_mutex and wake it. The thread
// sleeps while the name is empty, else until the deadline. The destructor sets m_stopping and
// joins, so the thread never outlives the members it reads.
TestTimeLimit::TestTimeLimit(std::chrono::seconds limit)
    : m_limit(limit)
    , m_watcher([this] { watch(); })
{
}

TestTimeLimit::~TestTimeLimit()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_one();
    m_watcher.join();
}

std::optional<std::chrono::seconds> TestTimeLimit::fromEnvironment()
{
    const char *text = std::getenv("QUORVANTIS_TEST_TIME_LIMIT");
    if (!text)
        return std::nullopt;
    char *end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    // Refuses text with no digits, with anything after the number ("30s" stops at the "s"), and
    // zero or less.
    if (end == text || *end != '\0' || seconds <= 0)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

void TestTimeLimit::OnTestStart(const testing::TestInfo &test)
{
    {
        const std::lock_guard lock(m_mutex);
        m_running = std::string(test.test_suite_name()) + '.' + test.name();
        m_deadline = std::chrono::steady_clock::now() + m_limit;
    }
    m_changed.notify_one();
}

void TestTimeLimit::OnTestEnd(const testing::TestInfo &)
{
    {
        const std::lock_guard lock(m_mutex);
        m_running.clear();
    }
    m_changed.notify_one();
}

void TestTimeLimit::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_running.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const std::string test = m_running;
        const auto deadline = m_deadline;
        // The wait releases the lock, so both copies are compared: a test repeated under the same
        // name still differs by its deadline.
        m_changed.wait_until(lock, deadline, [&] { return m_stopping || m_running != test || m_deadline != deadline; });
        if (m_stopping || m_running != test || m_deadline != deadline)
            continue;
        std::fflush(stdout);
        std::fprintf(stderr, "[  TIMEOUT ] %s still ran after %lld s\n", test.c_str(),
                     static_cast<long long>(m_limit.count()));
        std::fflush(stderr);
        // Skips destructors and exit handlers, which could block on the hung test.
        std::_Exit(EXIT_FAILURE);
    }
}
