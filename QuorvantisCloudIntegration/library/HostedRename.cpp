// SPDX-License-Identifier: GPL-3.0-or-later
// A rename in hosted mode: a recording the service has gets its title there first, then here; one
// the service cannot have yet gets it here at once, queued in the outbox for the drain.
#include "HostedRecordingDriver.h"

#include "HostedIdentifier.h"
#include "LocalOnlyRecording.h"

#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <algorithm>

namespace {

// Renames a recording along one of two paths, after a fresh read of the local Library decides
// which applies. A recording held only here has its title queued and then stored; for one the
// service has, the outbox is flushed, the title sent, its queued entry dropped and the local copy
// renamed. Each check for a pending deletion follows an await, because the outbox can change while
// the coroutine is suspended.
ProductError pendingDeletion()
{
    return ProductError(QStringLiteral("This recording is pending deletion."));
}

} // namespace

QString HostedRecordingDriver::localRecordingID(const QString &id) const
{
    const QString key = HostedIdentifier::key(id);
    const auto found = std::find_if(m_recordings.cbegin(), m_recordings.cend(),
                                    [&key](const RecordingItem &entry) { return HostedIdentifier::key(entry.id) == key; });
    // Matches by key, so an id spelled differently still finds the stored spelling; with no match
    // the argument comes back unchanged.
    return found == m_recordings.cend() ? id : found->id;
}

QCoro::Task<void> HostedRecordingDriver::rename(QString id, QString title, OperationScope scope, CancellationToken cancellation)
{
    const QString key = HostedIdentifier::key(id);
    const quint64 lifecycle = beginRecordingEdit(key, cancellation);
    const std::shared_ptr<HostedRecordingDriver> keep = shared_from_this();
    const std::shared_ptr<PublicEngineDriver> core = m_core;

    QCoro::Task<void> refreshing = core->refresh(scope, cancellation);
    co_await std::move(refreshing);
    throwUnlessCurrent(lifecycle, cancellation);
    if (m_outbox.deletions.contains(key))
        throw pendingDeletion();

    if (holdsLocalOnlyRecording(m_recordings, key)) {
        // Queued before the local rename, so a failure there still leaves the title to be sent. A
        // second rename overwrites the first under the same key.
        QCoro::Task<void> queueing = m_outboxWrites.commit([key, title](Outbox &outbox) { outbox.titles.insert(key, title); });
        co_await std::move(queueing);
        QCoro::Task<void> renaming = core->rename(localRecordingID(key), title, scope, cancellation);
        co_await std::move(renaming);
        QCoro::Task<void> republishing = core->refresh(scope, cancellation);
        co_await std::move(republishing);
        co_return;
    }

    // Older queued changes go out first, so that they cannot land on top of the title sent below.
    QCoro::Task<void> flushing = flushOutbox(cancellation);
    co_await std::move(flushing);
    throwUnlessCurrent(lifecycle, cancellation);
    if (m_outbox.deletions.contains(key))
        throw pendingDeletion();
    QCoro::Task<QByteArray> patching = request({QStringLiteral("recordings"), key}, "PATCH",
                                               QJsonObject{{QStringLiteral("title"), title}}, {}, std::nullopt, cancellation);
    co_await std::move(patching);
    throwUnlessCurrent(lifecycle, cancellation);
    if (m_outbox.deletions.contains(key))
        throw pendingDeletion();
    // Dropped only once the request has succeeded; a title left queued would later be sent over
    // this one.
    QCoro::Task<void> sent = m_outboxWrites.commit([key](Outbox &outbox) { outbox.titles.remove(key); });
    co_await std::move(sent);
    QCoro::Task<void> renaming = core->rename(localRecordingID(key), title, scope, cancellation);
    co_await std::move(renaming);
    QCoro::Task<void> republishing = core->refresh(scope, cancellation);
    co_await std::move(republishing);
}
