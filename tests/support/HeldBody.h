// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// The inside of a blocking body that waits, as a read of a keyring or a disk that does not answer
// does, until the test lets it go; it never waits longer than a test may run. Shared by the test
// and the body (hold it through a shared pointer).
class HeldBody {
public:
    // Called by the body: tells that it has begun and waits to be released.
    void hold()
    {
        std::unique_lock lock(m_mutex);
        m_begun = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
    }
    // Called by the body as its last step.
    void markReturned()
    {
        const std::lock_guard lock(m_mutex);
        m_returned = true;
        m_changed.notify_all();
    }

    bool hasBegun()
    {
        const std::lock_guard lock(m_mutex);
        return m_begun;
    }
    // Lets the body go and waits until it has returned.
    bool releaseAndWaitUntilReturned()
    {
        std::unique_lock lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
        return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_returned; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_begun = false;
    bool m_released = false;
    bool m_returned = false;
};
