// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/ReferenceDate.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>
#include <QuorvantisProduct/model/LiveTranscriptionState.h>

#include <QString>
#include <qcorotask.h>

#include <functional>

// What the engine driver does for a capture-preserving session when its capture ends. Each may be
// called from any thread; the driver hops to the main thread itself.
struct CaptureRetention {
    // Stores the finished capture's audio as a pending Library entry created at `startedAt` and
    // returns once entry and audio are durable; throws otherwise, and CancellationError when the
    // driver is gone.
    std::function<QCoro::Task<void>(RecordingTranscriptionRequest request, ReferenceDate startedAt)> retain;
    // Throws CancellationError unless the capture still belongs to the driver's current lifecycle.
    std::function<QCoro::Task<void>()> validate;
    // Marks the pending entry of the capture interrupted (`cancelled`) or failed; never throws.
    std::function<QCoro::Task<void>(QString captureID, bool cancelled)> failed;
    // Applies a terminal live state and returns once the driver has applied it.
    std::function<QCoro::Task<void>(LiveTranscriptionState state)> settleTranscriptionState;
};
