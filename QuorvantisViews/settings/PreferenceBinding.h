// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/session/ProductSession.h>

// One field of the preferences document as a two-way control value. Get reads the session's
// published document at the moment of the read; set changes the field in a copy of the document as
// published at the moment of the set and applies it through the session, whose refusal becomes its
// `errorMessage`. Nothing is cached and nothing is rolled back: a control shows the stored value
// again at its next refresh.
template<typename Value>
class PreferenceBinding {
public:
    PreferenceBinding(ProductSession &session, Value ProductPreferences::*field)
        : m_session(&session)
        , m_field(field)
    {
    }

    Value get() const { return m_session->preferences().*m_field; }

    void set(const Value &value) const
    {
        m_session->updatePreferences([this, &value](ProductPreferences &preferences) { preferences.*m_field = value; });
    }

private:
    ProductSession *m_session;
    Value ProductPreferences::*m_field;
};
