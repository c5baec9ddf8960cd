// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FallbackTranscription.h"
#include "RealtimeTranscriptSave.h"

#include <QStringList>

// The companion's command lines of the standalone pipeline. Every option is passed only with a
// value, and as the value stands, except the language and the transcriber prompt as noted.

// "off", "auto" or "always" as the mode names it; any other text is "auto".
QString postProcessingArgument(const QString &mode);

// The "save-text" run of a fast-path transcript written to `textFilePath`; "--audio-path" only when
// `audioWritten`.
QStringList saveTextCLIArgs(const RealtimeTranscriptSave &save, const QString &textFilePath, bool audioWritten);

// The "transcribe" run of a WAV file. The language is the stored one normalised, left out for
// "auto"; the trace's identifier is the recording's.
QStringList transcribeCLIArgs(const FallbackTranscription &transcription);
