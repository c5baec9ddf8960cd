// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryRefreshFailure.h"

// Keeps the diagnostic for the catcher and passes an empty message up.
LibraryRefreshFailure::LibraryRefreshFailure(LibraryRefreshDiagnostic diagnostic)
    : UserFacingError({})
    , m_diagnostic(std::move(diagnostic))
{
}
