// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductError.h"

// Carries a message for the user through the base class, with fixed sentences for two capture
// failures so that their callers share one wording.
ProductError::ProductError(const QString &message)
    : UserFacingError(message)
{
}

ProductError ProductError::storage()
{
    return ProductError(QStringLiteral("Audio recovery storage failed. Check Library for saved audio."));
}

ProductError ProductError::unresolvedCapture()
{
    return ProductError(QStringLiteral("Use Retry saving or Discard capture before starting another recording."));
}
