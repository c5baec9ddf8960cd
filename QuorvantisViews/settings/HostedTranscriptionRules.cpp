// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedTranscriptionRules.h"

namespace hostedTranscription {

namespace {
const QString kRecommended = QStringLiteral("Recommended");
const QString kUnavailable = QStringLiteral("Unavailable selection");

// The name "Base" gives "Recommended · Base". Both texts go into one arg() call, so that a "%2"
// within a name is not taken for a place marker.
QString recommendedWith(const std::optional<QString> &name)
{
    return name ? QStringLiteral("%1 \u00b7 %2").arg(kRecommended, *name) : kRecommended;
}
}

std::optional<Provider> resolvedProvider(const std::optional<HostedProviderCatalog> &catalog,
                                         const ProductPreferences &preferences)
{
    if (!catalog)
        return std::nullopt;
    if (!preferences.hostedProvider)
        return catalog->recommendedProvider();
    // Only the id counts: a provider that is not ready is still returned, and modelPickerEnabled()
    // then blocks the model choice.
    for (const Provider &provider : catalog->providers) {
        if (provider.id == *preferences.hostedProvider)
            return provider;
    }
    // There is no fallback to the recommended provider here, so that the pickers do not pass off
    // another provider as the saved one.
    return std::nullopt;
}

QList<PickerItem> providerItems(const HostedProviderCatalog &catalog, const ProductPreferences &preferences)
{
    const std::optional<Provider> recommended = catalog.recommendedProvider();
    // The empty value of this first item is what HostedSelectionBinding::get() gives when nothing
    // is saved.
    QList<PickerItem> items { { recommendedWith(recommended ? std::optional(recommended->displayName()) : std::nullopt), {} } };
    bool saved = false;
    for (const Provider &provider : catalog.providers) {
        items.append({ provider.displayName(), provider.id, provider.ready });
        // An empty optional equals no id, so `saved` stays false when no provider is saved.
        saved = saved || provider.id == preferences.hostedProvider;
    }
    // Keeps an item for the saved id, so that a search by value finds it; disabled, it can be
    // shown but not chosen.
    if (preferences.hostedProvider && !saved)
        items.append({ kUnavailable, *preferences.hostedProvider, false });
    return items;
}

QList<PickerItem> modelItems(const std::optional<Provider> &provider, const ProductPreferences &preferences)
{
    std::optional<QString> recommendedName;
    if (provider) {
        if (const std::optional<QString> model = provider->recommendedModel())
            recommendedName = provider->modelName(*model);
    }
    QList<PickerItem> items { { recommendedWith(recommendedName), {} } };
    if (provider) {
        for (const QString &model : provider->models)
            items.append({ provider->modelName(model), model });
    }
    // Without a provider every saved model counts as unavailable. With the models "a" and "b" and
    // "c" saved, the list has four items: Recommended, a, b and the disabled one.
    if (preferences.hostedModel && (!provider || !provider->models.contains(*preferences.hostedModel)))
        items.append({ kUnavailable, *preferences.hostedModel, false });
    return items;
}

bool modelPickerEnabled(const std::optional<Provider> &provider)
{
    return provider && provider->ready;
}

QString providerText(const std::optional<Provider> &provider)
{
    return provider ? provider->displayName() : kRecommended;
}

QString detailLine(const std::optional<Provider> &provider)
{
    return provider ? provider->detail()
                    : QStringLiteral("The selected provider is unavailable. Choose Recommended or another provider.");
}

bool hasSavedChoice(const ProductPreferences &preferences)
{
    return preferences.hostedProvider || preferences.hostedModel;
}

// The order matters: loading is reported before a missing sign-in, and the saved choice only
// counts once neither applies.
QString withoutCatalogText(bool isLoading, bool isSignedIn, const ProductPreferences &preferences)
{
    if (isLoading)
        return QStringLiteral("Loading transcription models\u2026");
    if (!isSignedIn)
        return QStringLiteral("Sign in to choose hosted models.");
    return hasSavedChoice(preferences) ? QStringLiteral("Load available models to use your selection.")
                                       : QStringLiteral("Using the service recommendation.");
}

}
