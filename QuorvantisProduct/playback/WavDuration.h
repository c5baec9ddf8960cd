// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <optional>

// The length in seconds of the PCM audio in the bytes of a RIFF/WAVE file, read from its header:
// the data chunk's size (at most what the bytes hold) over the format's byte rate. None when they
// are not a WAV file with both chunks.
std::optional<double> wavDuration(const QByteArray &bytes);
