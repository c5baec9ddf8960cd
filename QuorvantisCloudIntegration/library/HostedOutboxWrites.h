// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedOutboxDocument.h"
#include "Outbox.h"

#include <QuorvantisCloudIntegration/audio/LatestFileWrite.h>

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Scheduler;

// Writes a driver's outbox to its document behind the main thread, which never waits on the
// state folder's disk. A change applies to the outbox in memory at once, and the write of the whole
// outbox as it then stands goes to the process's background writes (LatestFileWrite) in the order
// asked: a write replaced by a later one before its turn is skipped, the later one carrying its
// change. The outbox in memory never claims for long what the file does not hold: once a write
// fails, the writes handed over before that is known here fail with it unwritten, and the outbox
// goes back to what the file holds, with the changes made `kept` applied again. Those (new paste
// receipts) stay in memory alone until a later write succeeds, since forgetting them would drop
// their transcripts from the Library at the next refresh. Lives and is called on the main thread.
class HostedOutboxWrites : public QObject {
public:
    using Change = std::function<void(Outbox &)>;
    enum class OnFailure { undo, keep };

    // `outbox` and `document` are the driver's, and outlive this.
    HostedOutboxWrites(Outbox &outbox, const HostedOutboxDocument &document);

    // Applies `change` (none: the outbox as it is) and hands over the write of the whole outbox.
    // The future ends, on the writes' thread, once the file holds this outbox or a later one, or
    // with the error of the write that failed it (CancellationError once a write ended unrun).
    QFuture<void> hand(const Change &change, OnFailure onFailure);
    // Awaits `written` (from hand()) on the main thread: rethrows its failure once the outbox in
    // memory has gone back as described above.
    QCoro::Task<void> committed(QFuture<void> written);
    // hand() then committed(): a change its caller may only build on once the file holds it.
    QCoro::Task<void> commit(const Change &change, OnFailure onFailure = OnFailure::undo);
    // Ends once the file holds the outbox in memory, kept changes aside: at once unless a write is
    // on its way, whose failure it rethrows as committed() does.
    QCoro::Task<void> written();

    // Waits until every write handed over so far has ended, for at most `limit` on `scheduler`:
    // whether they all had. What is left then goes on behind.
    QCoro::Task<bool> waitForWrites(std::chrono::milliseconds limit, Scheduler &scheduler);
    // Whether changes made `kept` are in memory alone, their write failed and no other handed over.
    bool hasUnwrittenChanges();
    // Throws the failure that left changes in memory alone, if any.
    void throwIfUnwritten();

private:
    struct Shared;
    struct KeptChange {
        Change change;
        // The write that carries it; none until a write is handed over after it was applied again.
        std::optional<quint64> write;
    };

    // After a failed write: the outbox back to what the file holds, the kept changes applied again.
    void settleFailures();
    // Forgets the kept changes a successful write carried.
    void forgetWritten();

    Outbox &m_outbox;
    const HostedOutboxDocument &m_document;
    LatestFileWrite m_latest;
    const std::shared_ptr<Shared> m_shared;
    quint64 m_handed = 0;
    // The future of the last write handed over.
    std::optional<QFuture<void>> m_last;
    // The failures of writes known here: a write handed over now runs unless a later one failed.
    quint64 m_knownFailures = 0;
    // The outbox before the first change, for a failure before any write succeeded.
    std::optional<Outbox> m_before;
    QList<KeptChange> m_kept;
};
