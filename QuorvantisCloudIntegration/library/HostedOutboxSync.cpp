// SPDX-License-Identifier: GPL-3.0-or-later
// The background sync of the hosted outbox: written at every change, then sent to the service by
// one flush at a time.
#include "HostedRecordingDriver.h"

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/UserFacingError.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>
#include <QuorvantisProduct/session/SessionTask.h>

#include <QPointer>

namespace {
// The same text goes out with the failure in runSync and with the resolved event in runFlush; a
// different wording in one of them would leave the resolved event naming a sentence that was never
// sent.
const auto syncWaiting = QStringLiteral("Saved on this computer. Hosted changes are waiting to sync; reopen the library to retry.");
}

// The future returned is that of the file write alone. The sync runs apart from it, and its
// failure reaches the user only as a driver event.
QFuture<void> HostedRecordingDriver::saveOutboxAndSchedule(const OperationScope &scope, const HostedOutboxWrites::Change &change)
{
    const QFuture<void> written = m_outboxWrites.hand(change, HostedOutboxWrites::OnFailure::keep);
    // Waiting through committed() rather than on the bare future means that, after a failed write,
    // the outbox in memory is settled before the failure is reported.
    SharedTask<void>(scheduleWhenWritten(this, m_outboxWrites.committed(written), scope));
    return written;
}

// The driver is held weakly and tested again after the wait, since it may be destroyed while the
// write is under way.
QCoro::Task<void> HostedRecordingDriver::scheduleWhenWritten(QPointer<HostedRecordingDriver> driver, QCoro::Task<void> writing,
                                                             OperationScope scope)
{
    try {
        co_await std::move(writing);
    } catch (const UserFacingError &) {
        if (driver)
            driver->send(DriverEvent::failure(
                QStringLiteral("The recording is saved on this computer, but hosted sync could not be queued."), scope));
        co_return;
    }
    // One sync at a time: while m_syncTask is set, a further change starts no second one.
    if (!driver || !driver->m_active || driver->m_syncTask)
        co_return;
    const CancellationSource cancellation;
    driver->m_syncCancellation = cancellation;
    // The sync is nobody's operation: it must not count as the refresh or the edit that started it.
    scope.withIndependentWork([&](const OperationScope &workScope) {
        // runSync takes the ticket as an unnamed parameter, so its coroutine frame holds it until
        // the sync ends.
        driver->m_syncTask = launch(driver.data(), [driver, token = cancellation.token(), workScope,
                                                    ticket = std::make_shared<ProductWorkTicket>(driver->m_terminationWork)] {
            return runSync(driver, token, workScope, ticket);
        });
    });
}

// Starts no sync, unlike scheduleWhenWritten, and reports the error's own description without a
// scope.
QCoro::Task<void> HostedRecordingDriver::reportUnwritten(QPointer<HostedRecordingDriver> driver, QCoro::Task<void> writing)
{
    try {
        co_await std::move(writing);
    } catch (const UserFacingError &error) {
        if (driver)
            driver->send(DriverEvent::failure(error.description()));
    }
}

QCoro::Task<void> HostedRecordingDriver::runSync(QPointer<HostedRecordingDriver> driver, CancellationToken cancellation,
                                                 OperationScope scope, std::shared_ptr<ProductWorkTicket>)
{
    if (!driver)
        co_return;
    try {
        QCoro::Task<void> flushing = driver->flushOutbox(cancellation);
        co_await std::move(flushing);
    } catch (const std::exception &) {
        // A cancelled sync or an inactive driver ends silently; the exception is not passed on in
        // either case.
        if (driver && driver->m_active && !cancellation.isCancelled()) {
            // Remembered so that the next flush to succeed, whoever asked for it, withdraws the
            // sentence.
            driver->m_reportedSyncWaiting = true;
            driver->send(DriverEvent::failure(syncWaiting, scope));
        }
    }
    // Reached after success, failure and cancellation alike. A task left set here would make
    // scheduleWhenWritten turn down every later sync.
    if (driver) {
        driver->m_syncTask.reset();
        driver->m_syncCancellation.reset();
    }
}

// The background sync and the paste history edits share one flush: the first caller starts it, and
// those who come while it runs wait for the same task.
QCoro::Task<void> HostedRecordingDriver::flushOutbox(CancellationToken cancellation)
{
    if (!m_flushTask) {
        // The flush has a cancellation source of its own, so the token of the caller that happened
        // to start it does not end it for the others.
        const CancellationSource flushCancellation;
        m_flushCancellation = flushCancellation;
        // A strong reference, where runSync has a weak one: the driver lives at least until the
        // flush ends.
        m_flushTask = launch(this, [driver = shared_from_this(), token = flushCancellation.token(),
                                    ticket = std::make_shared<ProductWorkTicket>(m_terminationWork)] {
            return runFlush(driver, token, ticket);
        });
    }
    // join takes its own copy of the shared task, so the wait goes on after runFlush has cleared
    // the member.
    QCoro::Task<void> waiting = join(*m_flushTask, std::move(cancellation));
    co_await std::move(waiting);
}

QCoro::Task<void> HostedRecordingDriver::join(SharedTask<void> shared, CancellationToken cancellation)
{
    // Only this caller stops waiting when its own token fires.
    QCoro::Task<bool> waiting = unlessCancelled<bool>(
        [shared]() -> QCoro::Task<bool> {
            co_await shared;
            co_return true;
        },
        std::move(cancellation));
    co_await std::move(waiting);
}

QCoro::Task<void> HostedRecordingDriver::runFlush(std::shared_ptr<HostedRecordingDriver> driver,
                                                  CancellationToken cancellation, std::shared_ptr<ProductWorkTicket>)
{
    std::exception_ptr failure;
    try {
        QCoro::Task<void> draining = driver->drainOutbox(std::move(cancellation));
        co_await std::move(draining);
    } catch (...) {
        // Held back rather than passed on at once, so that the members below are cleared first. A
        // caller that retries on the error then starts a new flush instead of joining the failed
        // one.
        failure = std::current_exception();
    }
    driver->m_flushTask.reset();
    driver->m_flushCancellation.reset();
    // Leaving here keeps m_reportedSyncWaiting set, so the sentence stands until a later flush
    // succeeds.
    if (failure)
        std::rethrow_exception(failure);
    // The service has what waited: the sentence saying otherwise goes.
    if (std::exchange(driver->m_reportedSyncWaiting, false) && driver->m_active)
        driver->send(DriverEvent::resolved(syncWaiting));
}
