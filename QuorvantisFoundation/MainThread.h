// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <utility>

// Runs `work` on the main thread on a later turn of its loop, in the context of `receiver`.
// When `receiver` is destroyed before then, `work` is dropped without running. `receiver` must stay
// alive during the call itself: from a worker thread, post through a guard instead (below).
template<typename Work>
void postToMainThread(QObject *receiver, Work &&work)
{
    Q_ASSERT(receiver->thread() == QCoreApplication::instance()->thread());
    QMetaObject::invokeMethod(receiver, std::forward<Work>(work), Qt::QueuedConnection);
}

// From any thread: runs `work(*receiver)` on the main thread on a later turn of its loop, unless the
// receiver is gone by then. The guard is only followed on the main thread, where the receiver is
// destroyed, so the receiver may go away at any moment while this is called.
template<typename Receiver, typename Work>
void postToMainThread(QPointer<Receiver> receiver, Work &&work)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [receiver = std::move(receiver), work = std::forward<Work>(work)]() mutable {
            if (Receiver *const alive = receiver.data())
                work(*alive);
        },
        Qt::QueuedConnection);
}

inline bool isMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}
