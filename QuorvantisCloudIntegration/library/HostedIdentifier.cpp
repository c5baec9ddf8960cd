// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedIdentifier.h"

#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/model/ProductError.h>

// Folds identifiers to one spelling by parsing each as a UUID; text that does not parse comes back
// untouched, so it matches only letter for letter.
QString HostedIdentifier::key(const QString &identifier)
{
    const std::optional<QUuid> uuid = parseUuid(identifier);
    return uuid ? uuidText(*uuid, UuidCase::Lower) : identifier;
}

void HostedIdentifier::throwConflict()
{
    throw ProductError(
        QStringLiteral("Conflicting pending changes refer to the same recording. The saved queue was preserved."));
}
