// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedProviderCatalog.h"
#include "HostedTranscriptionSelection.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/model/ProductPreferences.h>
#include <QuorvantisProduct/model/TranscriptionMode.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The validated provider catalog of the API base and account in use, loaded on demand and kept
// until that context changes or a forced refresh replaces it; and the user's provider and model
// preference resolved against it. Main thread only.
//
// Results that arrive late are recognised by the (generation, context) pair a load captured: a
// context change moves the generation on, cancels the running load and clears what is shown, so
// an old load can neither publish nor end the state of a newer one.
class HostedProviderCatalogStore : public QObject {
    Q_OBJECT

public:
    // Fetches the catalog for an API base (its normalised absolute string). Run on the main thread.
    using Loader = std::function<QCoro::Task<HostedProviderCatalog>(QString apiBase)>;

    // The API base (normalised) and account a catalog belongs to.
    struct Context {
        QString apiBase;
        QString accountID; // never empty

        bool operator==(const Context &) const = default;
    };

    static QString loadFailedMessage();

    explicit HostedProviderCatalogStore(QObject *parent = nullptr);
    ~HostedProviderCatalogStore() override;

    const std::optional<HostedProviderCatalog> &catalog() const { return m_catalog; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // A load already started keeps the loader it began with.
    const Loader &loader() const { return m_loader; }
    void setLoader(Loader loader);

    // A context exists only in hosted mode, with a non-empty account and an API base that parses.
    // A context equal to the current one changes nothing; any other clears the catalog, the error
    // and the loading state and cancels the running load, without starting a new one.
    void updateContext(const QString &apiBase, const std::optional<QString> &accountID, TranscriptionMode mode);

    // The running load, else a new one unless a catalog is loaded and `force` is false; nothing
    // without a context or a loader. The load never fails (its failure is `errorMessage`), and
    // dropping the handle does not cancel it.
    std::optional<SharedTask<void>> refresh(bool force);

    // The provider and model the user's preference asks for. Throws ProductError when a preference
    // is set but the loaded catalog is not this API base's and account's, or does not offer it.
    HostedTranscriptionSelection selection(const ProductPreferences &preferences,
        const std::optional<QString> &accountID) const;

Q_SIGNALS:
    void catalogChanged();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    struct Load {
        quint64 generation = 0;
        Context context;
        CancellationSource cancellation;
        SharedTask<void> task;
    };

    static QCoro::Task<void> runLoad(QPointer<HostedProviderCatalogStore> store, std::shared_ptr<Load> load,
        Loader loader);
    void finishLoad(const Load &load, std::optional<HostedProviderCatalog> catalog);
    bool isCurrent(const Load &load) const;
    const HostedProviderCatalog &catalogFor(const ProductPreferences &preferences,
        const std::optional<QString> &accountID) const;

    void setCatalog(std::optional<HostedProviderCatalog> catalog);
    void setLoading(bool isLoading);
    void setErrorMessage(std::optional<QString> message);

    std::optional<HostedProviderCatalog> m_catalog;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    Loader m_loader;
    std::optional<Context> m_context;
    quint64 m_generation = 0;
    std::shared_ptr<Load> m_load;
};
