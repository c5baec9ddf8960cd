// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// What a local transcription session and the capture-preserving session that wraps it record
// their stages into: an opt-in timing trace, flushed once at the end of the session. Callers hold
// it as a possibly null shared pointer and skip their recording when there is none.
class LocalTimingTrace {
public:
    // The stages a session passes, printed by their names.
    enum class Stage {
        sessionCreated,
        previewOffered,
        previewTaskStarted,
        previewWorkerStarted,
        previewIdentityReady,
        previewConversionStarted,
        previewConversionFinished,
        previewSpawnStarted,
        previewSpawned,
        previewReaped,
        previewRecognitionSucceeded,
        previewRecognitionFailed,
        previewCallbackCompleted,
        inputEnded,
        retentionStarted,
        retentionFinished,
        journalSealed,
        journalRetired,
        finishStarted,
        previewJoined,
        cacheValidationStarted,
        cacheHit,
        cacheMiss,
        finalConversionStarted,
        finalConversionFinished,
        finalSpawnStarted,
        finalSpawned,
        finalReaped,
        finalRecognitionFinished,
        cancelRequested,
    };

    // How the session ended, printed as its number.
    enum class Outcome { finished = 0, cancelled = 1, failed = 2 };

    virtual ~LocalTimingTrace() = default;

    // Stores that `stage` was passed now; `value` is 0 except for previewOffered (the window's
    // PCM byte count). Cheap, never fails, callable from any thread.
    virtual void record(Stage stage, quint64 value) = 0;
    // Closes the trace and writes it; only the first call has an effect.
    virtual void flush(Outcome outcome) = 0;
    // The capture-preserving session takes over the final flush: the wrapped session's own
    // flushUnlessRetentionOwnsCompletion() then does nothing.
    virtual void delegateCompletionToRetention() = 0;
    // flush(outcome) unless delegateCompletionToRetention() was called before.
    virtual void flushUnlessRetentionOwnsCompletion(Outcome outcome) = 0;
};

// The stage's name as the trace prints it.
const char *localTimingStageName(LocalTimingTrace::Stage stage);
