// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioWaveformError.h"

namespace {
// Supplies the wording of a failed waveform load: each kind is mapped to an English sentence and
// to a stable snake_case code, both are passed to the UserFacingError base as the error is built,
// and the kind is kept beside them for callers that branch on it.
QString sentenceOf(AudioWaveformError::Kind kind)
{
    switch (kind) {
    case AudioWaveformError::Kind::unsupportedScheme:
        return QStringLiteral("The waveform can only be drawn from a local audio file.");
    case AudioWaveformError::Kind::invalidFileName:
        return QStringLiteral("The audio file is not a regular file.");
    case AudioWaveformError::Kind::corruptFile:
        return QStringLiteral("The audio file holds no audio a waveform can be drawn from.");
    }
    // Each enumerator returns above, so this is reached only by a value outside the enumeration,
    // which gets an empty sentence. There is no default case, which lets a compiler that checks
    // enum switches point here when a kind is added.
    return {};
}

QString codeOf(AudioWaveformError::Kind kind)
{
    switch (kind) {
    case AudioWaveformError::Kind::unsupportedScheme:
        return QStringLiteral("unsupported_scheme");
    case AudioWaveformError::Kind::invalidFileName:
        return QStringLiteral("invalid_file_name");
    case AudioWaveformError::Kind::corruptFile:
        return QStringLiteral("corrupt_file");
    }
    return {};
}
}

AudioWaveformError::AudioWaveformError(Kind kind)
    : UserFacingError(sentenceOf(kind), codeOf(kind))
    , m_kind(kind)
{
}
