// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class ProductSession;

// The hosted provider or model preference as a picker's value: the empty string stands for the
// service's recommendation (no saved value). Choosing a provider, Recommended included, also
// resets the model to Recommended in the same write; choosing a model leaves the provider. A
// refused write becomes the session's `errorMessage`.
class HostedSelectionBinding {
public:
    enum class Field { provider, model };

    HostedSelectionBinding(ProductSession &session, Field field);

    QString get() const;
    void set(const QString &value) const;

private:
    ProductSession *m_session;
    Field m_field;
};
