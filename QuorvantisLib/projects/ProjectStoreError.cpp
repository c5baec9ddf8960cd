// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProjectStoreError.h"

// Ties each refusal kind to its text for the store: the caller's message for a persistence
// failure, a fixed sentence for a running synchronization.
ProjectStoreError::ProjectStoreError(Kind kind, const QString &description)
    : UserFacingError(description), m_kind(kind)
{
}

ProjectStoreError ProjectStoreError::persistenceFailure(const QString &message)
{
    return ProjectStoreError(Kind::persistenceFailure, message);
}

ProjectStoreError ProjectStoreError::synchronizationInProgress()
{
    return ProjectStoreError(Kind::synchronizationInProgress, QStringLiteral("Project synchronization is in progress"));
}
