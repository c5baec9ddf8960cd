// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedPageParseError.h"

// Puts the parser's own error text and the offset where it stopped into one sentence for the user.
HostedPageParseError::HostedPageParseError(const QJsonParseError &error)
    : UserFacingError(QStringLiteral("The service's answer is not JSON: %1 at offset %2.").arg(error.errorString()).arg(error.offset))
{
}
