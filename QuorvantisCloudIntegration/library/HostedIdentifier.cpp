// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedIdentifier.h"

#include <QuorvantisFoundation/Uuid.h>

QString HostedIdentifier::key(const QString &identifier)
{
    const std::optional<QUuid> uuid = parseUuid(identifier);
    return uuid ? uuidText(*uuid, UuidCase::Lower) : identifier;
}
