// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

// Cancels a source from a thread of its own as soon as an event of `mask` on `path` (a file or a
// folder) is followed by `ready()` holding: a way to cancel work in the middle of its file work
// without a hook in it. Waits ten seconds at most.
class FileEventCancellation {
public:
    FileEventCancellation(const QString &path, uint32_t mask, std::function<bool()> ready, CancellationSource source)
        : m_inotify(::inotify_init1(IN_CLOEXEC))
    {
        EXPECT_GE(m_inotify, 0);
        EXPECT_GE(::inotify_add_watch(m_inotify, QFile::encodeName(path).constData(), mask), 0);
        m_thread = std::thread([inotify = m_inotify, ready = std::move(ready), source = std::move(source)]() mutable {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            alignas(inotify_event) char events[4096];
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                pollfd watched{inotify, POLLIN, 0};
                if (left.count() <= 0 || ::poll(&watched, 1, int(left.count())) <= 0)
                    return;
                if (::read(inotify, events, sizeof events) <= 0)
                    return;
                if (ready()) {
                    source.cancel();
                    return;
                }
            }
        });
    }
    FileEventCancellation(const FileEventCancellation &) = delete;
    FileEventCancellation &operator=(const FileEventCancellation &) = delete;
    ~FileEventCancellation()
    {
        m_thread.join();
        ::close(m_inotify);
    }

private:
    int m_inotify;
    std::thread m_thread;
};
