// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedSelectionBinding.h"

#include <QuorvantisProduct/session/ProductSession.h>

// Holds only the session and the field, so that every get() and set() works on the preferences as
// they then stand; the session must outlive the binding.
HostedSelectionBinding::HostedSelectionBinding(ProductSession &session, Field field)
    : m_session(&session)
    , m_field(field)
{
}

QString HostedSelectionBinding::get() const
{
    const ProductPreferences &preferences = m_session->preferences();
    return (m_field == Field::provider ? preferences.hostedProvider : preferences.hostedModel).value_or(QString());
}

void HostedSelectionBinding::set(const QString &value) const
{
    const std::optional<QString> saved = value.isEmpty() ? std::nullopt : std::optional(value);
    m_session->updatePreferences([this, &saved](ProductPreferences &preferences) {
        if (m_field == Field::provider) {
            preferences.hostedProvider = saved;
            // The saved model was chosen under the former provider, and the new one may not list
            // it.
            preferences.hostedModel = std::nullopt;
        } else {
            preferences.hostedModel = saved;
        }
    });
}
