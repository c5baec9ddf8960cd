// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserFacingError.h"

// Keeps a UTF-8 copy so that what() can return a pointer into the object without converting. It is
// made from the member, because the parameter has been moved from by then.
UserFacingError::UserFacingError(QString description, QString code)
    : m_description(std::move(description))
    , m_code(std::move(code))
    , m_what(m_description.toUtf8())
{
}
