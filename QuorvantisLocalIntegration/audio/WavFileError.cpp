// SPDX-License-Identifier: GPL-3.0-or-later
#include "WavFileError.h"

// Carries one fixed message and token, whatever made the file unreadable.
WavFileError::WavFileError()
    : UserFacingError(QStringLiteral("The file is not a readable WAV audio file."), QStringLiteral("not_wav"))
{
}
