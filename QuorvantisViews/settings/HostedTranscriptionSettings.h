// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedSelectionBinding.h"
#include "HostedTranscriptionRules.h"

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

class HostedProviderCatalogStore;
class ProductActivityIndicator;
class ProductSession;
class QLabel;
class QPushButton;
class SecondaryLabel;
class SettingsPicker;
class ViewRefresh;

// The content of the "Provider and model" settings group: with the session's provider catalog
// loaded, a provider picker (or the provider as text where the service offers no choice), a model
// picker and the provider's description; without it, why nothing can be chosen yet, with "Use
// recommended" when a choice is saved; and the catalog's load error with "Retry". Every time it is
// shown it asks the store to reload, without waiting. It keeps no state of its own. Main thread only.
class HostedTranscriptionSettings final : public QWidget {
    Q_OBJECT

public:
    static constexpr int padding = 14;
    static constexpr int pickerMaximumWidth = 280;
    static constexpr int pickerHeight = 24;

    HostedTranscriptionSettings(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);

    // The provider the pickers work against.
    std::optional<hostedTranscription::Provider> provider() const;
    HostedSelectionBinding providerSelection() const;
    HostedSelectionBinding modelSelection() const;

    QWidget &catalogRows() const { return *m_catalogRows; }
    QWidget &noCatalogRow() const { return *m_noCatalogRow; }
    QWidget &errorRow() const { return *m_errorRow; }
    SettingsPicker &providerPicker() const { return *m_providerPicker; }
    SettingsPicker &modelPicker() const { return *m_modelPicker; }
    SecondaryLabel &providerText() const { return *m_providerText; }
    SecondaryLabel &detailLine() const { return *m_detail; }
    SecondaryLabel &statusText() const { return *m_status; }
    ProductActivityIndicator &loadingIndicator() const { return *m_indicator; }
    SecondaryLabel &errorText() const { return *m_error; }
    // "Use recommended" beside the provider text, and in the row without a catalog.
    QPushButton &providerRecommendedButton() const { return *m_providerRecommended; }
    QPushButton &statusRecommendedButton() const { return *m_statusRecommended; }
    QPushButton &retryButton() const { return *m_retry; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeCatalogRows();
    QWidget *makeNoCatalogRow(const ViewContext &context);
    QWidget *makeErrorRow();
    void useRecommended();
    void refresh();

    ProductSession &m_session;
    HostedProviderCatalogStore &m_store;
    QWidget *m_catalogRows;
    SettingsPicker *m_providerPicker;
    SecondaryLabel *m_providerText;
    QPushButton *m_providerRecommended;
    SettingsPicker *m_modelPicker;
    SecondaryLabel *m_detail;
    QWidget *m_noCatalogRow;
    ProductActivityIndicator *m_indicator;
    SecondaryLabel *m_status;
    QPushButton *m_statusRecommended;
    QWidget *m_errorRow;
    SecondaryLabel *m_error;
    QPushButton *m_retry;
    ViewRefresh *m_refresh;
};
