// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/transcription/RecordingProvider.h>
#include <QuorvantisProduct/model/LiveTranscriptionState.h>

#include <functional>
#include <memory>

// Receives each live-transcription state a provider reports; called from any thread.
using LiveTranscriptionStateHandler = std::function<void(const LiveTranscriptionState &state)>;

// A provider that also reports how live transcription goes during a capture (the hosted limit, a
// billing refusal, no speech). The capture-preserving provider looks for it at run time. The
// contract is a virtual base, so that a provider may also be an OriginStationConfiguringProvider.
class LiveTranscriptionReportingProvider : public virtual RecordingTranscriptionProvider {
public:
    using RecordingTranscriptionProvider::makeSession;

    // As the two-argument makeSession(), reporting states through `onTranscriptionState`.
    virtual std::shared_ptr<RecordingTranscriptionSession>
    makeSession(const RecordingProviderSessionConfiguration &configuration,
                PartialTranscriptHandler onPartialTranscript,
                LiveTranscriptionStateHandler onTranscriptionState) = 0;
};
