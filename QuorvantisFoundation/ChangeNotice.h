// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFuture>
#include <QPromise>

#include <memory>
#include <utility>

// Wakes the coroutines that wait for the next change of a state they look at again afterwards:
// `const SharedTask<void> changed(notice.next()); co_await changed;`. Waits still pending when
// the notice is destroyed end with CancellationError. One thread only.
class ChangeNotice {
public:
    QFuture<void> next()
    {
        if (!m_next) {
            m_next = std::make_shared<QPromise<void>>();
            m_next->start();
        }
        return m_next->future();
    }

    void announce()
    {
        if (const std::shared_ptr<QPromise<void>> next = std::exchange(m_next, nullptr))
            next->finish();
    }

private:
    std::shared_ptr<QPromise<void>> m_next;
};
