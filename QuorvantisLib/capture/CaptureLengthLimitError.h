// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

// The capture reached the largest audio a WAV file can hold (CaptureMonitor's limit) and was
// stopped there; what was captured up to the limit is kept.
class CaptureLengthLimitError : public UserFacingError {
public:
    CaptureLengthLimitError();
};
