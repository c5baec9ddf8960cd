// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

// Why a transcription retry was refused or could not go on; each kind carries the sentence the user
// sees. `changed` and `noSpeech` leave the recording's audio and text as they were.
class TranscriptionRetryError : public UserFacingError {
public:
    enum class Kind { busy, notSignedIn, unavailable, notFound, audioUnavailable, changed, noSpeech, staleOperation };

    explicit TranscriptionRetryError(Kind kind);

    Kind kind() const { return m_kind; }
    bool operator==(const TranscriptionRetryError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};
