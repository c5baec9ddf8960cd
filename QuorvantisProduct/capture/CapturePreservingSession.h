// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CaptureRetention.h"
#include "CaptureTranscriptionBoundary.h"

#include <QuorvantisFoundation/ReferenceDate.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>
#include <QuorvantisProduct/diagnostics/LocalTimingTrace.h>
#include <QuorvantisProduct/journal/CaptureJournal.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>

#include <atomic>
#include <memory>

// One capture's session of the capture-preserving provider: journals every chunk before passing
// it on, and at finish retains the audio and retires the journal before the inner transcription
// is awaited. Made only by CapturePreservingProvider.
//
// The engine cancels a running finish by calling cancel(): from then on the session counts as
// cancelled for good, and finish() ends with CancellationError at its next check.
class CapturePreservingSession final : public RecordingTranscriptionSession,
                                       public std::enable_shared_from_this<CapturePreservingSession> {
public:
    struct Parts {
        std::shared_ptr<RecordingTranscriptionSession> session;   // the inner provider's
        ReferenceDate startedAt;   // when the session was made: the entry's creation time
        CaptureRetention retention;
        std::shared_ptr<CaptureTranscriptionBoundary> boundary;   // shared with the state callback
        std::shared_ptr<CaptureJournal> journal;
        std::shared_ptr<ProductWorkTracker> backgroundWork;
    };

    explicit CapturePreservingSession(Parts parts);

    void appendPCM(const QByteArray &chunk) override;
    void inputEnded() override;
    // Retains, seals and discards, then transcribes; on a failure the inner session is cancelled,
    // the driver told, and the error rethrown unchanged.
    QCoro::Task<RecordingProviderResult> finish(RecordingTranscriptionRequest request) override;
    void cancel() override;

private:
    QCoro::Task<RecordingProviderResult> preserveAndTranscribe(RecordingTranscriptionRequest request);
    QCoro::Task<void> settleClassification();
    // The inner session's trace, read at each use: a session still being prepared has none yet.
    std::shared_ptr<LocalTimingTrace> trace() const;
    // The first call flushes the trace with `outcome`; the session never flushes it twice.
    void flushTrace(const std::shared_ptr<LocalTimingTrace> &timing, LocalTimingTrace::Outcome outcome);
    void throwIfCancelled() const;

    const Parts m_parts;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_traceFlushed{false};
};
