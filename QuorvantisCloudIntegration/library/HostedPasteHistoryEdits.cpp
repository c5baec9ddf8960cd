// SPDX-License-Identifier: GPL-3.0-or-later
// Paste history edits in hosted mode: the service first, after the outbox has been flushed so that
// no queued receipt is submitted after its deletion, then the outbox, then this computer.
#include "HostedRecordingDriver.h"

#include "HostedIdentifier.h"

#include <QuorvantisProduct/driver/PublicEngineDriver.h>

#include <algorithm>

QCoro::Task<void> HostedRecordingDriver::deletePasteReceipt(QString id, OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    const std::shared_ptr<HostedRecordingDriver> keep = shared_from_this();
    const std::shared_ptr<PublicEngineDriver> core = m_core;
    QCoro::Task<void> refreshing = core->refresh(scope, cancellation);
    co_await std::move(refreshing);
    const QString key = HostedIdentifier::key(id);
    const auto sameKey = [&key](const PasteReceipt &receipt) { return HostedIdentifier::key(receipt.id) == key; };
    const auto stored = std::find_if(m_receipts.cbegin(), m_receipts.cend(), sameKey);
    const QString local = stored == m_receipts.cend() ? id : stored->id;

    QCoro::Task<void> flushing = flushOutbox(cancellation);
    co_await std::move(flushing);
    // A receipt the service refused was never there.
    if (!m_outbox.refusedReceipts.contains(key)) {
        // The service is given the identifier as it was passed.
        QCoro::Task<QByteArray> deleting =
            request({QStringLiteral("paste-history"), id}, "DELETE", std::nullopt, {}, std::nullopt, cancellation);
        co_await std::move(deleting);
    }
    QCoro::Task<void> forgetting = m_outboxWrites.commit([key](Outbox &outbox) {
        outbox.receipts.removeIf([&key](const PasteReceipt &receipt) { return HostedIdentifier::key(receipt.id) == key; });
        outbox.receiptAdmissions.remove(key);
        outbox.refusedReceipts.remove(key);
    });
    co_await std::move(forgetting);
    QCoro::Task<void> removing = core->deletePasteReceipt(local, std::move(scope), std::move(cancellation));
    co_await std::move(removing);
}

QCoro::Task<void> HostedRecordingDriver::clearPasteHistory(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    const std::shared_ptr<HostedRecordingDriver> keep = shared_from_this();
    const std::shared_ptr<PublicEngineDriver> core = m_core;
    QCoro::Task<void> flushing = flushOutbox(cancellation);
    co_await std::move(flushing);
    QCoro::Task<QByteArray> deleting =
        request({QStringLiteral("paste-history")}, "DELETE", std::nullopt, {}, std::nullopt, cancellation);
    co_await std::move(deleting);
    // Titles and deletions stay queued.
    QCoro::Task<void> forgetting = m_outboxWrites.commit([](Outbox &outbox) {
        outbox.receipts.clear();
        outbox.receiptAdmissions.clear();
        outbox.refusedReceipts.clear();
    });
    co_await std::move(forgetting);
    QCoro::Task<void> clearing = core->clearPasteHistory(std::move(scope), std::move(cancellation));
    co_await std::move(clearing);
}
