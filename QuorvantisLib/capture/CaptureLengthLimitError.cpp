// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureLengthLimitError.h"

// Fixes the sentence and the code of this error. A 32-bit size field ends just below 4,294,967,296
// bytes, which at 48,000 bytes a second is a little under 25 hours.
CaptureLengthLimitError::CaptureLengthLimitError()
    : UserFacingError(QStringLiteral("The recording reached the longest length that can be saved "
                                     "(about 24 hours) and was stopped."),
                      QStringLiteral("capture_length_limit"))
{
}
