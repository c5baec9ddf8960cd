// SPDX-License-Identifier: GPL-3.0-or-later
#include "AutoSubmitKeyBinding.h"

#include <QuorvantisProduct/session/ProductSession.h>

// Reads and writes one application's entry in the session's auto-submit rules. It keeps only the
// id and a pointer to the session, which must outlive it.
AutoSubmitKeyBinding::AutoSubmitKeyBinding(ProductSession &session, QString bundleIdentifier)
    : m_session(&session)
    , m_bundleIdentifier(std::move(bundleIdentifier))
{
}

ProductSubmitKey AutoSubmitKeyBinding::get() const
{
    return m_session->preferences().autoSubmitRules.value(m_bundleIdentifier, ProductSubmitKey::off);
}

void AutoSubmitKeyBinding::set(ProductSubmitKey key) const
{
    // insert replaces the key of an existing rule.
    m_session->updatePreferences(
        [this, key](ProductPreferences &preferences) { preferences.autoSubmitRules.insert(m_bundleIdentifier, key); });
}
