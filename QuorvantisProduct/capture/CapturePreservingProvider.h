// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CaptureRetention.h"
#include "LiveTranscriptionReportingProvider.h"

#include <QuorvantisFoundation/Clock.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>
#include <QuorvantisProduct/journal/CaptureJournal.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>

#include <memory>

// Wraps the transcription provider of a capture so that its audio cannot be lost: every PCM chunk
// is copied into the capture's journal while it is recorded, and at the end the written WAV is
// retained as a pending Library entry and the journal retired before the inner provider's
// transcription is awaited. The engine only ever talks to this wrapper.
class CapturePreservingProvider final : public RecordingTranscriptionProvider {
public:
    struct Configuration {
        std::shared_ptr<RecordingTranscriptionProvider> provider;
        CaptureRetention retention;
        // Every live state the inner provider reports, fire and forget; any thread.
        LiveTranscriptionStateHandler onTranscriptionState;
        std::shared_ptr<CaptureJournal> journal;   // none: no journaling
        std::shared_ptr<ProductWorkTracker> backgroundWork;   // none: finish holds no ticket
        const Clock *clock = &systemClock();   // stamps the moment a session is made
    };

    explicit CapturePreservingProvider(Configuration configuration);

    // Binds the journal to the capture (a capture id that is not UUID text throws and makes no
    // inner session), then makes the inner session; its errors pass through unchanged.
    std::shared_ptr<RecordingTranscriptionSession>
    makeSession(const RecordingProviderSessionConfiguration &configuration,
                PartialTranscriptHandler onPartialTranscript) override;

private:
    const Configuration m_configuration;
};
