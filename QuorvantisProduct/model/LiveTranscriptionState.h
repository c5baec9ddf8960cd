// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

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

    // The same state, saying why: the sentence of the failure that ended live transcription.
    LiveTranscriptionState because(const QString &reason) const;
    // Why live transcription ended, when the provider said.
    const std::optional<QString> &reason() const { return m_reason; }

    // The kind and, for `hostedLimit`, the limits as numbers (the other kinds keep a payload of 0):
    // a NaN limit equals nothing, not even itself. The reason tells why, not what: a state is the
    // same whatever caused it.
    bool operator==(const LiveTranscriptionState &other) const
    {
        return m_kind == other.m_kind && m_limitSeconds == other.m_limitSeconds;
    }

private:
    explicit LiveTranscriptionState(Kind kind, double limitSeconds = 0)
        : m_kind(kind)
        , m_limitSeconds(limitSeconds)
    {
    }

    Kind m_kind = Kind::available;
    double m_limitSeconds = 0;
    std::optional<QString> m_reason;
};
