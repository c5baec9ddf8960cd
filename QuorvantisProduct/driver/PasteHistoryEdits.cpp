// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting paste receipts, one or all.
#include "PublicEngineDriver.h"
#include "RemovedItems.h"

#include <QPointer>

// The history changes in memory at once, so that a write handed over meanwhile holds the change
// too, and the file is written on the writer's thread: the main thread never waits on the
// Library's disk.
QCoro::Task<void> PublicEngineDriver::deletePasteReceipt(QString id, OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    const QList<PasteReceipt> before = m_receipts;
    m_receipts.removeIf([&](const PasteReceipt &receipt) { return receipt.id == id; });
    QCoro::Task<void> saving = saveReceiptsRemoval(before, {id}, scope);
    co_await std::move(saving);
}

QCoro::Task<void> PublicEngineDriver::clearPasteHistory(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    const QList<PasteReceipt> before = std::exchange(m_receipts, {});
    QSet<QString> removed;
    for (const PasteReceipt &receipt : before)
        removed.insert(receipt.id);
    QCoro::Task<void> saving = saveReceiptsRemoval(before, removed, scope);
    co_await std::move(saving);
    // The engine's own list goes once the history is saved without them.
    if (m_engine)
        m_engine->clearRecentPastes();
}

QCoro::Task<void> PublicEngineDriver::saveReceiptsRemoval(QList<PasteReceipt> before, QSet<QString> removed,
                                                          OperationScope scope)
{
    const LibraryWriter::Write write = m_libraryWriter->write({m_recordings, m_receipts});
    QCoro::Task<bool> saving = librarySaved(write);
    if (co_await std::move(saving)) {
        send(DriverEvent::pasteHistory(m_receipts, scope));
        co_return;
    }
    // Not in the file: the receipts come back, unless listed again meanwhile, and the write's own
    // error is the answer.
    putBackRemoved(m_receipts, before, removed);
    const SharedTask<void> failed(write.done);
    co_await failed;
}
