// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled by the tests, never linked: one case per build, chosen by its definition. Only the
// SharedTask form may compile; the precompiled header brings in the rule.
#include <QuorvantisFoundation/SharedTask.h>

#include <QFuture>
#if defined(WITH_QCORO_FUTURE)
#include <qcorofuture.h>
#endif

QFuture<int> answer();

QCoro::Task<int> awaitAnswer()
{
#if defined(THROUGH_SHARED_TASK)
    const SharedTask<int> done(answer());
    co_return co_await done;
#elif defined(NAMED_FUTURE) || defined(WITH_QCORO_FUTURE)
    QFuture<int> future = answer();
    co_return co_await future;
#elif defined(CONST_FUTURE)
    const QFuture<int> future = answer();
    co_return co_await future;
#elif defined(TEMPORARY_FUTURE)
    co_return co_await answer();
#endif
}
