// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedProviderCatalogStore.h"

#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <algorithm>

namespace {

// Holds the hosted provider catalog for one API base and account, and resolves saved preferences
// against it. refresh records a Load in m_load and starts runLoad, which awaits the loader and
// passes the outcome to finishLoad. That outcome is applied while the load's generation and
// context still match the store's; updateContext moves both on, so a superseded load ends without
// effect. selection reads through catalogFor and throws ProductError when the preference cannot be
// met.
std::optional<QString> normalisedAPIBase(const QString &text)
{
    try {
        return APIBase(text).absoluteString();
    } catch (const ProductError &) {
        return std::nullopt;
    }
}

std::optional<HostedProviderCatalogStore::Context> contextFor(const QString &apiBase,
    const std::optional<QString> &accountID, TranscriptionMode mode)
{
    // Without a context the store is idle: refresh starts nothing and catalogFor throws.
    if (mode != TranscriptionMode::hosted || !accountID || accountID->isEmpty())
        return std::nullopt;
    const std::optional<QString> normalised = normalisedAPIBase(apiBase);
    if (!normalised)
        return std::nullopt;
    return HostedProviderCatalogStore::Context { .apiBase = *normalised, .accountID = *accountID };
}

}

QString HostedProviderCatalogStore::loadFailedMessage()
{
    return QStringLiteral("Could not load hosted models. Retry when your connection is available.");
}

HostedProviderCatalogStore::HostedProviderCatalogStore(QObject *parent)
    : QObject(parent)
{
}

// A running load is not cancelled: it finishes, finds the store gone and changes nothing.
HostedProviderCatalogStore::~HostedProviderCatalogStore() = default;

void HostedProviderCatalogStore::setLoader(Loader loader)
{
    m_loader = std::move(loader);
}

void HostedProviderCatalogStore::updateContext(const QString &apiBase, const std::optional<QString> &accountID,
    TranscriptionMode mode)
{
    std::optional<Context> context = contextFor(apiBase, accountID, mode);
    // Both sides hold the normalised base, so two spellings with the same absolute string keep the
    // catalog and the running load.
    if (context == m_context)
        return;

    // The context alone would not expose every late load. One started under A at generation 5
    // would match again after a switch to B and back to A, but the generation is then 7.
    ++m_generation;
    if (m_load) {
        m_load->cancellation.cancel();
        // This drops just the store's share. The coroutine holds its own, so the old load can
        // still finish while refresh starts another for the new context.
        m_load.reset();
    }
    m_context = std::move(context);
    setCatalog(std::nullopt);
    setErrorMessage(std::nullopt);
    setLoading(false);
}

std::optional<SharedTask<void>> HostedProviderCatalogStore::refresh(bool force)
{
    // Tested before force, so a forced refresh joins the running load instead of starting a second
    // one.
    if (m_load)
        return m_load->task;
    if ((!force && m_catalog) || !m_context || !m_loader)
        return std::nullopt;

    // Held before anything is published, so that an observer changing the context cancels this
    // load too. The load may also end before its handle is stored (a loader that does not
    // suspend); it has then cleared m_load, and the finished handle is only returned.
    auto load = std::make_shared<Load>();
    load->generation = m_generation;
    load->context = *m_context;
    m_load = load;
    // Copied before the signals below, whose observers may call setLoader; this load keeps the
    // loader it began with.
    const Loader loader = m_loader;
    setLoading(true);
    // The catalog is left alone here, so during a forced refresh the previous one still serves
    // selection.
    setErrorMessage(std::nullopt);

    load->task = SharedTask<void>(runLoad(this, load, loader));
    return load->task;
}

// Static, with its state passed by value into the coroutine frame: the load and the loader stay
// alive across the suspension even if the store is destroyed.
QCoro::Task<void> HostedProviderCatalogStore::runLoad(QPointer<HostedProviderCatalogStore> store,
    std::shared_ptr<Load> load, Loader loader)
{
    std::optional<HostedProviderCatalog> catalog;
    try {
        // The call itself is inside the try, so a loader that throws before returning its task is
        // handled like a failed fetch.
        QCoro::Task<HostedProviderCatalog> fetching = loader(load->context.apiBase);
        HostedProviderCatalog fetched = co_await std::move(fetching);
        catalog = std::move(fetched);
    } catch (...) {
        // Every failure is shown as the one load message; the error itself is not kept.
    }
    if (store)
        store->finishLoad(*load, std::move(catalog));
}

void HostedProviderCatalogStore::finishLoad(const Load &load, std::optional<HostedProviderCatalog> catalog)
{
    // A stale load must not touch the loading flag or m_load either, since both may by now belong
    // to a newer load.
    if (!isCurrent(load))
        return;
    if (!load.cancellation.isCancelled()) {
        const bool failed = !catalog;
        // After a failure this is empty, so a failed forced refresh also removes the catalog shown
        // before it.
        setCatalog(std::move(catalog));
        if (failed)
            setErrorMessage(loadFailedMessage());
    }
    setLoading(false);
    m_load.reset();
}

bool HostedProviderCatalogStore::isCurrent(const Load &load) const
{
    return load.generation == m_generation && m_context == load.context;
}

HostedTranscriptionSelection HostedProviderCatalogStore::selection(const ProductPreferences &preferences,
    const std::optional<QString> &accountID) const
{
    const std::optional<QString> &wantedProvider = preferences.hostedProvider;
    const std::optional<QString> &wantedModel = preferences.hostedModel;
    // With no preference set, no catalog is needed, so this works before anything has loaded.
    if (!wantedProvider && !wantedModel)
        return HostedTranscriptionSelection {};

    const HostedProviderCatalog &catalog = catalogFor(preferences, accountID);
    std::optional<HostedProviderCatalog::Provider> provider;
    if (wantedProvider) {
        if (!catalog.supportsSelection)
            throw ProductError(QStringLiteral(
                "This connection does not support choosing a provider. Choose Recommended in Transcription settings."));
        const auto found = std::find_if(catalog.providers.begin(), catalog.providers.end(),
            [&wantedProvider](const HostedProviderCatalog::Provider &candidate) { return candidate.id == *wantedProvider; });
        if (found != catalog.providers.end())
            provider = *found;
    } else {
        // A model without a provider is looked up in the recommended provider's list alone, even
        // if another provider offers it.
        provider = catalog.recommendedProvider();
    }
    if (!provider || !provider->ready)
        throw ProductError(QStringLiteral(
            "The selected transcription provider is unavailable. Choose another provider in Transcription settings."));

    if (!wantedModel)
        return HostedTranscriptionSelection { .provider = provider->id, .model = provider->recommendedModel() };
    if (!provider->models.contains(*wantedModel))
        throw ProductError(QStringLiteral(
            "The selected transcription model is unavailable. Choose another model in Transcription settings."));
    // A lone model preference gives two shapes. If the catalog supports selection, the recommended
    // provider's id is sent with the model; if not, the provider stays absent and the model goes
    // alone.
    return HostedTranscriptionSelection {
        .provider = catalog.supportsSelection ? std::optional(provider->id) : std::nullopt,
        .model = wantedModel,
    };
}

const HostedProviderCatalog &HostedProviderCatalogStore::catalogFor(const ProductPreferences &preferences,
    const std::optional<QString> &accountID) const
{
    // Normalised like the context's base, so that a different spelling in the preferences still
    // matches.
    const std::optional<QString> apiBase = normalisedAPIBase(preferences.apiBase);
    const bool matches = apiBase && accountID && m_context && m_context->apiBase == *apiBase
        && m_context->accountID == *accountID && m_catalog;
    if (!matches)
        throw ProductError(QStringLiteral(
            "Load available hosted models in Transcription settings before using this selection."));
    // The reference points into m_catalog and is valid until the next setCatalog that changes it;
    // selection copies what it returns.
    return *m_catalog;
}

void HostedProviderCatalogStore::setCatalog(std::optional<HostedProviderCatalog> catalog)
{
    // Compared by value, so reloading an identical catalog emits nothing. On a change the member
    // is assigned before the signal, and observers read the new value.
    if (catalog == m_catalog)
        return;
    m_catalog = std::move(catalog);
    Q_EMIT catalogChanged();
}

void HostedProviderCatalogStore::setLoading(bool isLoading)
{
    if (isLoading == m_isLoading)
        return;
    m_isLoading = isLoading;
    Q_EMIT isLoadingChanged();
}

void HostedProviderCatalogStore::setErrorMessage(std::optional<QString> message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}
