// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// The real whisper-cli that the build makes from its published sources
// (tests/real-recognizer/build-whisper-cli), for the tests that run the application's local
// transcription end to end; random_whisper_model (RandomWhisperModel.h) writes a model it loads.
namespace real_whisper_cli {

// Its path; when the build could not make it, nothing, and the calling test has failed with the
// build's reason.
std::optional<QString> executable();

} // namespace real_whisper_cli
