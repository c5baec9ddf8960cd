// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/ProductSubmitKey.h>

#include <QString>

class ProductSession;

// The submit key of one application as a two-way control value, by the preference write path:
// get reads the published rules (`off` without a rule); set writes the rule into a copy of the
// published document and applies it, a refusal becoming the session's `errorMessage`.
class AutoSubmitKeyBinding {
public:
    AutoSubmitKeyBinding(ProductSession &session, QString bundleIdentifier);

    ProductSubmitKey get() const;
    void set(ProductSubmitKey key) const;

private:
    ProductSession *m_session;
    QString m_bundleIdentifier;
};
