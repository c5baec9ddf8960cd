// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A recognizer model in the GGML whisper file format whose weights are random: the smallest model
// a real whisper-cli loads and runs (state 64, one head, one layer in the encoder and the
// decoder, audio and text contexts 1,500 and 448, 80 mel bands, 16-bit weights; about 8 MB). Its
// vocabulary is the multilingual one's size, 51,865, of plain ASCII words, token 220 a space as
// the decoder needs it. Only the decoder's last step is set: whatever it hears, in any language,
// it says one word, kTranscript, and ends, so that a run takes a moment and its text is known.
// The same bytes every time.
namespace random_whisper_model {

inline constexpr char kTranscript[] = "hello";

void write(const QString &path);

} // namespace random_whisper_model
