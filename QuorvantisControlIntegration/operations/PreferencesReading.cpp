// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlOperations.h"

#include <QuorvantisControlIntegration/router/ControlParameters.h>

#include <QuorvantisProduct/session/ProductSession.h>

namespace controlOperations {

// Reports the session's preferences and the state of its hosted provider catalog, reading both
// without changing them or asking for an idle session.
ControlValue getPreferences(ProductSession &session, const ControlValue::Object &parameters)
{
    controlParameters::keys(parameters, {});
    return ControlValue::encoded(session.preferences());
}

ControlValue listProviders(ProductSession &session, const ControlValue::Object &parameters)
{
    controlParameters::keys(parameters, {});
    const HostedProviderCatalogStore &store = session.hostedProviders();
    const std::optional<QString> &error = store.errorMessage();
    // A null catalog does not say why it is absent, so a client has to read "loading" and "error"
    // beside it.
    return ControlValue::Object {
        { "catalog", store.catalog() ? ControlValue::encoded(*store.catalog()) : ControlValue() },
        { "loading", store.isLoading() },
        { "error", error ? ControlValue(*error) : ControlValue() },
    };
}

}
