// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The layout of a GGML whisper model beyond its header: hyper-parameters, mel filters, vocabulary,
// then tensors, each with its shape, name and data. A model cut short (an interrupted copy or
// download) keeps a valid header, and a recognizer may load it without a word and transcribe
// nothing, so a run that gave no transcript asks this to tell the model's fault from the
// recording's.
namespace local_model_layout {

// Whether the file at `path` ends before the tensors it declares; false for a complete file and
// for one whose layout this cannot judge (an unknown tensor type, an unreadable file).
bool isCutShort(const QString &path);

} // namespace local_model_layout
