// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingSessionDriver.h"

// The placeholder driver: what the session holds at launch before a real driver is configured,
// in hosted mode without a signed-in account, and while it replaces its driver. It keeps no
// Library, refuses to record with a sentence that says what to set up, never sends an event and
// can be dropped at any moment.
class UnavailableSessionDriver final : public RecordingSessionDriver {
public:
    UnavailableSessionDriver() = default;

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
    static QCoro::Task<void> succeed(CancellationToken cancellation);
    static QCoro::Task<void> fail(QString message, CancellationToken cancellation);
};
