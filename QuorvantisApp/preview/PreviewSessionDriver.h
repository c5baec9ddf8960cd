// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Clock.h>
#include <QuorvantisProduct/model/RecordingSessionDriver.h>
#include <QuorvantisProduct/model/SessionSnapshot.h>

// The session driver of the preview and the UI self-check: a sample Library and paste history in
// memory and a recorder that only pretends, reporting every change through the event callback as
// a real driver does, so the session and every view behave as in normal use. It records,
// transcribes and keeps nothing. Main thread only; no operation suspends or fails, and none
// checks the phase it is called in (pause() when ready reports paused).
class PreviewSessionDriver final : public RecordingSessionDriver {
public:
    explicit PreviewSessionDriver(const Clock &clock = systemClock());

    // Replaces the Library and the paste history with the samples and reports both.
    void populate();
    // Puts the recorder into a live recording of 12 seconds with two lines of live text and a
    // meter quiet at both ends, and reports it.
    void active();

    const QList<RecordingItem> &items() const { return m_items; }
    const QList<PasteReceipt> &receipts() const { return m_receipts; }
    const SessionSnapshot &snapshot() const { return m_snapshot; }

    // The meter of active(): 36 levels, loud in the middle.
    static QList<double> activeLevels();

    // Starting ignores the preferences and does what active() does.
    QCoro::Task<void> start(ProductPreferences preferences, OperationScope scope = {},
                            CancellationToken cancellation = {}) override;
    QCoro::Task<void> pause(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    QCoro::Task<void> resume(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    // Saves the live text as "New recording" at the front of the Library and resets the recorder.
    QCoro::Task<void> stop(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    QCoro::Task<void> discard(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    QCoro::Task<void> refresh(OperationScope scope = {}, CancellationToken cancellation = {}) override;
    // Renames the first recording with this id; an unknown id changes nothing. Either way the
    // Library and paste history are reported, as by every edit.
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
    // What active() does, reported under the scope of the call that asked for it.
    void goLive(const OperationScope &scope);
    void publishSnapshot(const OperationScope &scope);
    void publishLibrary(const OperationScope &scope);
    void setPhase(RecordingPhase phase, const OperationScope &scope);

    const Clock &m_clock;
    QList<RecordingItem> m_items;
    QList<PasteReceipt> m_receipts;
    SessionSnapshot m_snapshot;
};
