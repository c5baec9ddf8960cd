// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/LiveTranscriptionState.h>

#include <mutex>
#include <optional>

// The first terminal live-transcription state (the hosted limit or a billing refusal) that one
// capture's provider reported. Written from the provider's threads, read by the finishing
// session; once set it never changes.
class CaptureTranscriptionBoundary {
public:
    // Keeps `state` when it is terminal and nothing was kept before.
    void classify(const LiveTranscriptionState &state)
    {
        if (!isTerminal(state))
            return;
        const std::lock_guard lock(m_lock);
        if (!m_classification)
            m_classification = state;
    }

    std::optional<LiveTranscriptionState> classification() const
    {
        const std::lock_guard lock(m_lock);
        return m_classification;
    }

private:
    static bool isTerminal(const LiveTranscriptionState &state)
    {
        return state.kind() == LiveTranscriptionState::Kind::hostedLimit
            || state.kind() == LiveTranscriptionState::Kind::billingIssue;
    }

    mutable std::mutex m_lock;
    std::optional<LiveTranscriptionState> m_classification;
};
