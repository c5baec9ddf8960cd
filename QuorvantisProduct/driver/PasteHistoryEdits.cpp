// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting paste receipts, one or all.
#include "PublicEngineDriver.h"

QCoro::Task<void> PublicEngineDriver::deletePasteReceipt(QString id, OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    QList<PasteReceipt> remaining = m_receipts;
    remaining.removeIf([&](const PasteReceipt &receipt) { return receipt.id == id; });
    persist(m_recordings, remaining);
    m_receipts = remaining;
    send(DriverEvent::pasteHistory(m_receipts, scope));
    co_return;
}

QCoro::Task<void> PublicEngineDriver::clearPasteHistory(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    persist(m_recordings, {});
    m_receipts.clear();
    if (m_engine)
        m_engine->clearRecentPastes();
    send(DriverEvent::pasteHistory(m_receipts, scope));
    co_return;
}
