// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingProvider.h"

namespace {
// Turns a failure kind into the two strings the constructor passes to UserFacingError: a sentence
// to show and a snake_case code. Both come from the same kind, which the error also keeps for
// comparison.
QString recordingProviderDescriptionOf(RecordingProviderError::Kind kind)
{
    switch (kind) {
    case RecordingProviderError::Kind::invalidIsolation:
        return QStringLiteral("Provide a separate absolute state home and preferences suite for this app.");
    case RecordingProviderError::Kind::noAudio:
        return QStringLiteral("No audio was captured.");
    case RecordingProviderError::Kind::emptyTranscript:
        return QStringLiteral("No speech was recognized.");
    }
    // Neither switch has a default, so a new kind needs a case in both; reaching this point is
    // undefined behaviour in a release build.
    Q_UNREACHABLE();
}

QString recordingProviderCodeOf(RecordingProviderError::Kind kind)
{
    switch (kind) {
    case RecordingProviderError::Kind::invalidIsolation:
        return QStringLiteral("invalid_isolation");
    case RecordingProviderError::Kind::noAudio:
        return QStringLiteral("no_audio");
    case RecordingProviderError::Kind::emptyTranscript:
        return QStringLiteral("empty_transcript");
    }
    Q_UNREACHABLE();
}
}

RecordingProviderError::RecordingProviderError(Kind kind)
    : UserFacingError(recordingProviderDescriptionOf(kind), recordingProviderCodeOf(kind))
    , m_kind(kind)
{
}
