// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PreparingProvider.h"

#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QFuture>
#include <QPromise>

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>

// The limit on what a start does in the Library's folder before its microphone opens (the
// recovery of earlier captures, the device id, the capture engine's home, the journal): that
// folder may stop answering (a network home whose server went away). Past kLimit the start is
// refused with notAnswering(); the calls still held are left to end on their own, and what they
// make then is dropped by the start. Used on the main thread.
class CaptureStartLimit {
public:
    static constexpr std::chrono::seconds kLimit = PreparingProvider::kCheckLimit;
    // How long a start may still take once the application is asked to quit.
    static constexpr std::chrono::seconds kLimitWhileQuitting = PreparingProvider::kCheckLimitWhileQuitting;

    // A start refused because the Library's disk did not answer.
    static ProductError notAnswering();

    // The one thread of a start's own file calls, in the order asked: one held by a folder that
    // stopped answering holds no thread other work needs, and the calls of later starts wait
    // behind it for their own limit. Never destroyed, so that a held thread does not hold the exit.
    static BlockingPool &pool();

    // The limit runs from now, kept on `scheduler`, whose thread the caller is on.
    explicit CaptureStartLimit(Scheduler &scheduler);
    CaptureStartLimit(const CaptureStartLimit &) = delete;
    CaptureStartLimit &operator=(const CaptureStartLimit &) = delete;

    // The application is asked to quit: the limit passes kLimitWhileQuitting from now at the latest.
    void limitForQuit();
    // Whether the limit passed before the preparation awaited ended: the start is refused.
    bool hasPassed() const { return m_passed; }

    // The outcome of `preparing`, or notAnswering() as soon as the limit passes before it ends.
    // One await per limit.
    template<typename T>
    QCoro::Task<T> await(QFuture<T> preparing);

private:
    void pass();

    template<typename T>
    static QCoro::Task<void> forward(QFuture<T> preparing, std::shared_ptr<QPromise<T>> outcome);

    Scheduler &m_scheduler;
    ScheduledTimer m_limit;
    ScheduledTimer m_quitLimit;
    bool m_passed = false;
    // Of the await under way: whether its preparation ended, and what ends it with notAnswering().
    std::function<bool()> m_preparationEnded;
    std::function<void()> m_refuse;
};

template<typename T>
QCoro::Task<T> CaptureStartLimit::await(QFuture<T> preparing)
{
    static_assert(!std::is_void_v<T>, "the preparation gives a result");
    auto outcome = std::make_shared<QPromise<T>>();
    outcome->start();
    m_preparationEnded = [preparing] { return preparing.isFinished(); };
    m_refuse = [outcome] {
        if (outcome->future().isFinished())
            return;
        outcome->setException(std::make_exception_ptr(notAnswering()));
        outcome->finish();
    };
    if (m_passed)
        m_refuse();
    forward(std::move(preparing), outcome);
    const SharedTask<T> settled(outcome->future());
    T result = co_await settled;
    co_return result;
}

template<typename T>
QCoro::Task<void> CaptureStartLimit::forward(QFuture<T> preparing, std::shared_ptr<QPromise<T>> outcome)
{
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        const SharedTask<T> prepared(std::move(preparing));
        result = co_await prepared;
    } catch (...) {
        failure = std::current_exception();
    }
    if (outcome->future().isFinished())
        co_return;
    if (failure)
        outcome->setException(failure);
    else
        outcome->addResult(std::move(*result));
    outcome->finish();
}
