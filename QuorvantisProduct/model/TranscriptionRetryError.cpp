// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptionRetryError.h"

namespace {
// Turns each reason for refusing a retry into the sentence shown to the user. The constructor
// looks the sentence up once and hands it to the base class, while the kind is kept beside it for
// code that must tell reasons apart. A new kind needs its own case, because control must not run
// past the switch.
QString transcriptionRetryErrorDescriptionOf(TranscriptionRetryError::Kind kind)
{
    using Kind = TranscriptionRetryError::Kind;
    switch (kind) {
    case Kind::busy:
        return QStringLiteral("Wait for recording, Library work or the account operation to finish.");
    case Kind::notSignedIn:
        return QStringLiteral("Sign in before retrying hosted transcription.");
    case Kind::unavailable:
        return QStringLiteral("Retry transcription is available for saved failed or interrupted recordings.");
    case Kind::notFound:
        return QStringLiteral("The recording is not in this Library.");
    case Kind::audioUnavailable:
        return QStringLiteral("The original saved audio is not available on this computer.");
    case Kind::changed:
        return QStringLiteral("The recording changed. Refresh Library before trying again. "
                              "Its existing audio and text were preserved.");
    case Kind::noSpeech:
        return QStringLiteral("No speech was recognized. The original audio and text were preserved.");
    case Kind::staleOperation:
        return QStringLiteral("This transcription retry is no longer active.");
    }
    Q_UNREACHABLE();
}
}

// The base is initialized before m_kind, so the lookup has to use the parameter.
TranscriptionRetryError::TranscriptionRetryError(Kind kind)
    : UserFacingError(transcriptionRetryErrorDescriptionOf(kind))
    , m_kind(kind)
{
}
