// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/PromisedWork.h>

#include <QFuture>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

// A named worker thread that runs submitted work one item at a time, in submission order.
// Destroying the queue runs what was already submitted, then joins the thread.
class SerialQueue {
public:
    // Utility work (journaling, housekeeping) runs at a lower scheduling priority than the
    // threads a user waits on.
    enum class Priority { Normal, Utility };

    explicit SerialQueue(QString name, Priority priority = Priority::Normal);
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;
    ~SerialQueue();

    const QString &name() const { return m_name; }

    // True on the queue's own thread.
    bool isCurrent() const;

    void dispatch(std::function<void()> work);

    // Runs `body` on the queue; the returned future (awaited through SharedTask) carries its
    // result or its exception, and ends with CancellationError when the work is dropped unrun.
    template<typename Body>
    auto perform(Body body) -> QFuture<std::invoke_result_t<Body>>
    {
        PromisedWork promised = promisedWork(std::move(body));
        dispatch(std::move(promised.work));
        return promised.future;
    }

private:
    void run();

    QString m_name;
    Priority m_priority;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
    std::thread m_thread;
};
