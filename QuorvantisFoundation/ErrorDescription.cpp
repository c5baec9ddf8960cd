// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorDescription.h"

#include "UserFacingError.h"

// Tests the dynamic type, so a UserFacingError passed as a plain std::exception still gives its
// own description.
QString errorDescription(const std::exception &error)
{
    if (const auto *userFacing = dynamic_cast<const UserFacingError *>(&error))
        return userFacing->description();
    return QString::fromUtf8(error.what());
}
