// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryMutationRequestError.h"

// Builds the refusal with an empty message, so its kind is the only detail callers can act on.
LibraryMutationRequestError::LibraryMutationRequestError(Kind kind)
    : UserFacingError({})
    , m_kind(kind)
{
}
