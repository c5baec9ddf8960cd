// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

// Why an audio file's waveform envelope was not computed. The waveform view never shows it: it
// keeps the plain slider, and the file still plays.
class AudioWaveformError : public UserFacingError {
public:
    // unsupportedScheme: not a local file, or a bin count outside 1...160; invalidFileName: not a
    // regular file (a folder, a symbolic link even to audio); corruptFile: no frames, a channel
    // count outside 1...8.
    enum class Kind { unsupportedScheme, invalidFileName, corruptFile };

    explicit AudioWaveformError(Kind kind);

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};
