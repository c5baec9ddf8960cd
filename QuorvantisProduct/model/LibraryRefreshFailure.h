// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LibraryRefreshDiagnostic.h"

#include <QuorvantisFoundation/UserFacingError.h>

// A refresh that failed with a known step and sort of failure; the product session publishes the
// diagnostic with the failed status. It has no sentence of its own: the status says what failed.
class LibraryRefreshFailure : public UserFacingError {
public:
    explicit LibraryRefreshFailure(LibraryRefreshDiagnostic diagnostic);

    const LibraryRefreshDiagnostic &diagnostic() const { return m_diagnostic; }

private:
    LibraryRefreshDiagnostic m_diagnostic;
};
