// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

// What a transcription provider reports about live transcription during one capture; `available`
// is the state every capture starts in. It is never stored.
class LiveTranscriptionState {
public:
    enum class Kind { hostedLimit, available, unavailable, noSpeech, billingIssue };

    LiveTranscriptionState() = default;

    // The hosted service's audio-duration limit for this capture was reached.
    static LiveTranscriptionState hostedLimit(double limitSeconds);
    static LiveTranscriptionState available() { return LiveTranscriptionState(Kind::available); }
    static LiveTranscriptionState unavailable() { return LiveTranscriptionState(Kind::unavailable); }
    static LiveTranscriptionState noSpeech() { return LiveTranscriptionState(Kind::noSpeech); }
    static LiveTranscriptionState billingIssue() { return LiveTranscriptionState(Kind::billingIssue); }

    Kind kind() const { return m_kind; }
    // The limit in seconds of audio, only for `hostedLimit`.
    std::optional<double> limitSeconds() const;

    // The capture cannot go on: the hosted limit was reached or billing refused it.
    bool requiresCaptureStop() const;

    // The other kinds keep a payload of 0, so this compares the kind and, for `hostedLimit`, the
    // limits as numbers: a NaN limit equals nothing, not even itself.
    bool operator==(const LiveTranscriptionState &) const = default;

private:
    explicit LiveTranscriptionState(Kind kind, double limitSeconds = 0)
        : m_kind(kind)
        , m_limitSeconds(limitSeconds)
    {
    }

    Kind m_kind = Kind::available;
    double m_limitSeconds = 0;
};
