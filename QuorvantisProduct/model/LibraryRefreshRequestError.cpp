// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryRefreshRequestError.h"

// Builds the refusal with an empty message; the kind tells callers why.
LibraryRefreshRequestError::LibraryRefreshRequestError(Kind kind)
    : UserFacingError({})
    , m_kind(kind)
{
}
