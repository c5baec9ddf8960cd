// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/hosted/HostedProviderCatalog.h>
#include <QuorvantisProduct/model/ProductPreferences.h>

#include <QList>
#include <QString>

#include <optional>

// What the hosted provider and model section shows, as plain functions of the preferences and the
// loaded catalog, so that they are tested without a window. The empty value of a picker item
// stands for the service's recommendation.
namespace hostedTranscription {

using Provider = HostedProviderCatalog::Provider;

struct PickerItem {
    QString title;
    QString value;
    bool enabled = true;

    friend bool operator==(const PickerItem &, const PickerItem &) = default;
};

// The provider the pickers work against: none without a catalog; the saved provider when the
// catalog has it (none when it does not); otherwise the catalog's recommended provider.
std::optional<Provider> resolvedProvider(const std::optional<HostedProviderCatalog> &catalog,
                                         const ProductPreferences &preferences);

// "Recommended" (with the recommended provider's name), each provider (not ready: disabled), and a
// disabled "Unavailable selection" for a saved provider the catalog lacks.
QList<PickerItem> providerItems(const HostedProviderCatalog &catalog, const ProductPreferences &preferences);
// "Recommended" (with the provider's recommended model), the provider's models, and a disabled
// "Unavailable selection" for a saved model the provider does not list.
QList<PickerItem> modelItems(const std::optional<Provider> &provider, const ProductPreferences &preferences);
// Whether the model picker takes a choice: only for a provider that is ready.
bool modelPickerEnabled(const std::optional<Provider> &provider);

// The provider shown as text where the service offers no choice.
QString providerText(const std::optional<Provider> &provider);
// The line under the pickers.
QString detailLine(const std::optional<Provider> &provider);

// Whether a provider or model is saved, so that "Use recommended" has something to clear.
bool hasSavedChoice(const ProductPreferences &preferences);
// The line shown while no catalog is loaded.
QString withoutCatalogText(bool isLoading, bool isSignedIn, const ProductPreferences &preferences);

}
