// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

// A file that cannot be read as RIFF/WAVE audio at all.
class WavFileError : public UserFacingError {
public:
    WavFileError();
};
