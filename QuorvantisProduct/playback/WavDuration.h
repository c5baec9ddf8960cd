// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// The length in seconds of the PCM audio in a RIFF/WAVE file, read from its header: the data
// chunk's size (at most what the file holds) over the format's byte rate. None when the file
// cannot be opened or is not a WAV file with both chunks.
std::optional<double> wavDuration(const QString &path);
