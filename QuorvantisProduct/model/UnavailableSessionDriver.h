// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingSessionDriver.h"

// The placeholder driver: what the session holds at launch before a real driver is configured,
// in hosted mode without a signed-in account, while the Library of the next driver is read, and
// while it replaces its driver. It keeps no Library, refuses to record with a sentence that says
// what to set up (or, while a Library is read, to wait), never sends an event and can be dropped
// at any moment.
class UnavailableSessionDriver final : public RecordingSessionDriver {
public:
    enum class Reason { setUp, libraryLoading };

    explicit UnavailableSessionDriver(Reason reason = Reason::setUp)
        : m_reason(reason)
    {
    }

    QCoro::Task<void> start(ProductPreferences preferences, OperationScope scope = {},
                            CancellationToken cancellation = {}) override;
    QCoro::Task<void> pause(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    QCoro::Task<void> resume(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    QCoro::Task<void> stop(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    QCoro::Task<void> discard(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    QCoro::Task<void> refresh(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    QCoro::Task<void> rename(QString id, QString title, OperationScope scope = {},
                             CancellationToken cancellation = {}) override;
    QCoro::Task<void> deleteRecording(QString id, OperationScope scope = {},
                                      CancellationToken cancellation = {}) override;
    QCoro::Task<void> deletePasteReceipt(QString id, OperationScope scope = {},
                                         CancellationToken cancellation = {}) override;
    QCoro::Task<void> clearPasteHistory(OperationScope scope = {}, CancellationToken cancellation = {}) override;

    bool isReadyForApplicationTermination() const override;
    QCoro::Task<void> prepareForApplicationTermination(OperationScope scope = {},
                                                       CancellationToken cancellation = {}) override;

private:
    const Reason m_reason;

    static QCoro::Task<void> succeed(CancellationToken cancellation);
    static QCoro::Task<void> fail(QString message, CancellationToken cancellation);
};
