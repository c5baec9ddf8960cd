// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedOutboxWrites.h"

#include <QuorvantisFoundation/BackgroundWrites.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SharedTask.h>

#include <QPromise>

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

// What the main thread and the writes' thread share, under `mutex`.
struct HostedOutboxWrites::Shared {
    struct Waiter {
        // The failures known on the main thread when its write was handed over.
        quint64 knownFailures;
        QPromise<void> promise;
    };

    std::mutex mutex;
    // By the number of the write that carries each change.
    std::map<quint64, Waiter> waiters;
    quint64 failures = 0;
    std::exception_ptr failure;
    // The outbox of the last write that succeeded, and its number.
    std::optional<Outbox> written;
    quint64 lastWritten = 0;

    // On the writes' thread: write `number`, handed over when `knownFailures` were known, unless a
    // failure since makes its outbox one the main thread has gone back on. Settles it and the
    // writes it replaced.
    void run(const HostedOutboxDocument &document, const Outbox &outbox, quint64 number, quint64 knownFailures)
    {
        bool current = false;
        {
            const std::lock_guard lock(mutex);
            current = failures == knownFailures;
        }
        std::exception_ptr error;
        if (current) {
            try {
                document.persistOutbox(outbox);
            } catch (...) {
                error = std::current_exception();
            }
        }
        const std::lock_guard lock(mutex);
        if (current && error) {
            ++failures;
            failure = error;
        } else if (current) {
            written = outbox;
            lastWritten = number;
        }
        for (auto waiter = waiters.begin(); waiter != waiters.end() && waiter->first <= number; waiter = waiters.erase(waiter)) {
            QPromise<void> &promise = waiter->second.promise;
            if (failures != waiter->second.knownFailures)
                promise.setException(failure ? failure : std::make_exception_ptr(CancellationError()));
            promise.finish();
        }
    }
};

HostedOutboxWrites::HostedOutboxWrites(Outbox &outbox, const HostedOutboxDocument &document)
    : m_outbox(outbox)
    , m_document(document)
    , m_shared(std::make_shared<Shared>())
{
}

QFuture<void> HostedOutboxWrites::hand(const Change &change, OnFailure onFailure)
{
    forgetWritten();
    if (!m_before)
        m_before = m_outbox;
    if (change)
        change(m_outbox);
    const quint64 number = ++m_handed;
    if (change && onFailure == OnFailure::keep)
        m_kept.append(KeptChange{change, std::nullopt});
    for (KeptChange &kept : m_kept) {
        if (!kept.write)
            kept.write = number;
    }
    QPromise<void> promise;
    promise.start();
    const QFuture<void> future = promise.future();
    m_last = future;
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->waiters.emplace(number, Shared::Waiter{m_knownFailures, std::move(promise)});
    }
    // The document is copied with its hook: the write may outlive the driver.
    m_latest.hand([shared = m_shared, document = m_document, outbox = m_outbox, number, known = m_knownFailures] {
        shared->run(document, outbox, number, known);
    }, {});
    return future;
}

QCoro::Task<void> HostedOutboxWrites::committed(QFuture<void> written)
{
    const QPointer<HostedOutboxWrites> self(this);
    std::exception_ptr failure;
    try {
        const SharedTask<void> ended(std::move(written));
        co_await ended;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (self)
        self->settleFailures();
    std::rethrow_exception(failure);
}

QCoro::Task<void> HostedOutboxWrites::commit(const Change &change, OnFailure onFailure)
{
    return committed(hand(change, onFailure));
}

QCoro::Task<void> HostedOutboxWrites::written()
{
    if (m_last && !m_last->isFinished()) {
        QCoro::Task<void> writing = committed(*m_last);
        co_await std::move(writing);
        co_return;
    }
    // A write that failed has ended: the outbox in memory goes back to the file.
    settleFailures();
}

QCoro::Task<bool> HostedOutboxWrites::waitForWrites(std::chrono::milliseconds limit, Scheduler &scheduler)
{
    const SharedTask<void> ended(backgroundWrites().perform([] {}));
    // A future cancelled by its holder ends its await with CancellationError.
    const ScheduledTimer deadline = scheduler.schedule(limit, [future = ended.future()]() mutable { future.cancel(); });
    try {
        co_await ended;
    } catch (const CancellationError &) {
        co_return false;
    }
    co_return true;
}

bool HostedOutboxWrites::hasUnwrittenChanges()
{
    settleFailures();
    forgetWritten();
    return std::any_of(m_kept.cbegin(), m_kept.cend(), [](const KeptChange &kept) { return !kept.write; });
}

void HostedOutboxWrites::throwIfUnwritten()
{
    if (!hasUnwrittenChanges())
        return;
    std::exception_ptr failure;
    {
        const std::lock_guard lock(m_shared->mutex);
        failure = m_shared->failure;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void HostedOutboxWrites::settleFailures()
{
    std::optional<Outbox> written;
    {
        const std::lock_guard lock(m_shared->mutex);
        if (m_shared->failures == m_knownFailures)
            return;
        m_knownFailures = m_shared->failures;
        written = m_shared->written;
    }
    forgetWritten();
    // Every write handed over until now fails unwritten: the file holds the last one that succeeded.
    m_outbox = written ? *written : *m_before;
    for (KeptChange &kept : m_kept) {
        kept.write.reset();
        kept.change(m_outbox);
    }
}

void HostedOutboxWrites::forgetWritten()
{
    quint64 lastWritten = 0;
    {
        const std::lock_guard lock(m_shared->mutex);
        lastWritten = m_shared->lastWritten;
    }
    m_kept.removeIf([lastWritten](const KeptChange &kept) { return kept.write && *kept.write <= lastWritten; });
}
