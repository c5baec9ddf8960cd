// SPDX-License-Identifier: GPL-3.0-or-later
#include "LiveTranscriptionState.h"

// Builds and reads the state values of live transcription; each is a small value that is copied,
// not changed in place.
LiveTranscriptionState LiveTranscriptionState::hostedLimit(double limitSeconds)
{
    return LiveTranscriptionState(Kind::hostedLimit, limitSeconds);
}

std::optional<double> LiveTranscriptionState::limitSeconds() const
{
    if (m_kind != Kind::hostedLimit)
        return std::nullopt;
    return m_limitSeconds;
}

bool LiveTranscriptionState::requiresCaptureStop() const
{
    return m_kind == Kind::hostedLimit || m_kind == Kind::billingIssue;
}

LiveTranscriptionState LiveTranscriptionState::because(const QString &reason) const
{
    // The copy keeps kind and limit, so the result still compares equal to the original.
    LiveTranscriptionState explained = *this;
    explained.m_reason = reason;
    return explained;
}
