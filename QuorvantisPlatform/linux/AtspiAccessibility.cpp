// SPDX-License-Identifier: GPL-3.0-or-later
#include "AtspiAccessibility.h"

#include "AtspiConnection.h"
#include "GLibWorker.h"

#include <QtDebug>

#include <utility>

// Turns each accessibility query into a job on one worker thread and hands the caller a future for
// its answer. create() starts the worker, opens the connection there and blocks until that is
// done, giving null when it fails. Every query copies the shared connection into its job, so a job
// still queued keeps the connection alive after this object is gone. Deadlines are passed on
// unchanged, so time spent in the queue counts against them.
std::unique_ptr<AtspiAccessibility> AtspiAccessibility::create()
{
    auto worker = std::make_shared<GLibWorker>(QStringLiteral("accessibility"));
    // Connecting asks only the session bus and the accessibility bus, never a target.
    QFuture<std::shared_ptr<AtspiConnection>> opened =
        worker->perform([weakWorker = std::weak_ptr(worker)] { return AtspiConnection::open(weakWorker); });
    opened.waitForFinished();
    // A job that ended without a result leaves nothing for result() to return, so the count is
    // checked first.
    std::shared_ptr<AtspiConnection> connection = opened.resultCount() > 0 ? opened.result() : nullptr;
    if (!connection)
        return nullptr;
    return std::unique_ptr<AtspiAccessibility>(new AtspiAccessibility(std::move(worker), std::move(connection)));
}

AtspiAccessibility::AtspiAccessibility(std::shared_ptr<GLibWorker> worker, std::shared_ptr<AtspiConnection> connection)
    : m_worker(std::move(worker))
    , m_connection(std::move(connection))
{
}

AtspiAccessibility::~AtspiAccessibility()
{
    // Moving the pointer out leaves the member null, so its destruction on this thread releases
    // nothing; the worker drops the reference instead, after which jobs that hold copies may still
    // finish.
    m_worker->dispatch([connection = std::move(m_connection)]() mutable { connection.reset(); });
}

QFuture<bool> AtspiAccessibility::hasApplication(qint32 pid, Deadline deadline)
{
    return m_worker->perform([connection = m_connection, pid, deadline] {
        return connection->hasApplication(pid, deadline);
    });
}

QFuture<std::optional<AccessibleElement>> AtspiAccessibility::focusedElement(qint32 pid, Deadline deadline)
{
    return m_worker->perform([connection = m_connection, pid, deadline] {
        return connection->focusedElement(pid, deadline);
    });
}

QFuture<std::optional<qsizetype>> AtspiAccessibility::characterCount(AccessibleElement element, Deadline deadline)
{
    // The element moves into the job, so its handle stays valid until the read is done, whatever
    // the caller does with its own copy.
    return m_worker->perform([connection = m_connection, element = std::move(element), deadline] {
        return connection->characterCount(element, deadline);
    });
}

QFuture<std::optional<QString>> AtspiAccessibility::text(AccessibleElement element, Deadline deadline)
{
    return m_worker->perform([connection = m_connection, element = std::move(element), deadline] {
        return connection->text(element, deadline);
    });
}

QFuture<std::optional<QString>> AtspiAccessibility::selectedText(AccessibleElement element, Deadline deadline)
{
    return m_worker->perform([connection = m_connection, element = std::move(element), deadline] {
        return connection->selectedText(element, deadline);
    });
}

QFuture<PasswordFieldAnswer> AtspiAccessibility::focusedElementIsPasswordText(qint32 pid, Deadline deadline)
{
    return m_worker->perform([connection = m_connection, pid, deadline] {
        return connection->focusedElementIsPasswordText(pid, deadline);
    });
}

QFuture<std::optional<AccessibleSelectionContext>> AtspiAccessibility::selectionContext(qint32 pid, Deadline deadline)
{
    // One job gathers the whole context, so the caller awaits a single future under one deadline.
    return m_worker->perform([connection = m_connection, pid, deadline] {
        return connection->selectionContext(pid, deadline);
    });
}
