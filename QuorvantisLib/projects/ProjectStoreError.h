// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

// Why the project store refused a change: a failure to load, read or save the document (the
// message says which), or a registration with the companion that is still running.
class ProjectStoreError : public UserFacingError {
public:
    enum class Kind { persistenceFailure, synchronizationInProgress };

    static ProjectStoreError persistenceFailure(const QString &message);
    static ProjectStoreError synchronizationInProgress();

    Kind kind() const { return m_kind; }

private:
    ProjectStoreError(Kind kind, const QString &description);

    Kind m_kind;
};
