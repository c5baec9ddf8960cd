// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PreparingSession.h"

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>

#include <QFuture>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// A transcription provider that is still being made. Making it reads files (a recognizer and a
// speech model on a network home or a disk that has to wake up may take seconds to answer), so
// that runs on a worker thread while the capture already records: the microphone never waits for
// a disk. Each session holds the capture's audio until the made provider's session exists.
// Used on the main thread.
class PreparingProvider final : public RecordingTranscriptionProvider {
public:
    // Runs once, on a worker thread: makes the provider, or throws the sentence that refuses the
    // start. It gets everything by value and touches nothing of the main thread.
    using Preparation = std::function<std::shared_ptr<RecordingTranscriptionProvider>()>;

    // Starts `prepare` at once.
    explicit PreparingProvider(Preparation prepare);

    // The failure of a preparation that has already ended with one; null while it runs and once
    // it made its provider.
    std::exception_ptr refusal() const;

    // The verdict on the latest session made (PreparingSession::verdict()); none before the first.
    std::optional<SharedTask<void>> verdict() const;

    // Never throws: a refusal of the made provider comes as the session's verdict and as the
    // failure of its finish().
    std::shared_ptr<RecordingTranscriptionSession>
    makeSession(const RecordingProviderSessionConfiguration &configuration,
                PartialTranscriptHandler onPartialTranscript) override;

private:
    const QFuture<std::shared_ptr<RecordingTranscriptionProvider>> m_prepared;
    std::optional<SharedTask<void>> m_verdict;
};
