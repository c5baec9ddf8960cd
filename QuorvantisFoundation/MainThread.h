// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <utility>

// Runs `work` on the main thread on a later turn of its loop, in the context of `receiver`.
// When `receiver` is destroyed before then, `work` is dropped without running.
template<typename Work>
void postToMainThread(QObject *receiver, Work &&work)
{
    Q_ASSERT(receiver->thread() == QCoreApplication::instance()->thread());
    QMetaObject::invokeMethod(receiver, std::forward<Work>(work), Qt::QueuedConnection);
}

inline bool isMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}
