// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecretStore.h"

#include <utility>

// Gives the base class an empty value; the diagnostic travels only through detail().
SecretStoreError::SecretStoreError(QString detail, Condition condition)
    : UserFacingError({})
    , m_detail(std::move(detail))
    , m_condition(condition)
{
}
