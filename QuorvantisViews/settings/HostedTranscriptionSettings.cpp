// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedTranscriptionSettings.h"

#include "SettingsPicker.h"

#include <QuorvantisProduct/hosted/HostedProviderCatalogStore.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/ProductDivider.h>
#include <QuorvantisViews/toolkit/ProductActivityIndicator.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

using namespace hostedTranscription;

namespace {
// The least gap between a row's title and its control. Spacer items take no layout spacing of
// their own, so a row adds only what its spacing lacks: 12 - 8 = 4 for the provider, 12 - 10 = 2
// without a catalog, and the full 12 for the model.
constexpr int kHostedTranscriptionSettingsMinimumGap = 12;
constexpr int kProviderSpacing = 8;
constexpr int kLoadingSpacing = 10;
constexpr int kErrorSpacing = 12;
constexpr int kIndicatorDiameter = 16;

QHBoxLayout *paddedRow(QWidget *row, int spacing)
{
    auto *layout = new QHBoxLayout(row);
    const int padding = HostedTranscriptionSettings::padding;
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    return layout;
}

SecondaryLabel *wrappedSmallText()
{
    SecondaryLabel *label = SecondaryLabel::small();
    label->setWordWrap(true);
    return label;
}

// The picker grows with its contents up to the maximum width, so a long provider or model name
// cannot push the row wider.
SettingsPicker *picker(const QString &name)
{
    auto *picker = new SettingsPicker;
    picker->setAccessibleName(name);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker->setMaximumWidth(HostedTranscriptionSettings::pickerMaximumWidth);
    picker->setFixedHeight(HostedTranscriptionSettings::pickerHeight);
    return picker;
}

// Shows `items` with the item of `value` current; the items are only replaced when they differ,
// so that an open list is not torn down by a redraw.
void present(SettingsPicker &picker, const QList<PickerItem> &items, const QString &value)
{
    // Refilling the list and moving the current index are no choice of the user, so the picker's
    // signals stay silent until this returns.
    const QSignalBlocker quiet(picker);
    bool same = picker.count() == items.size();
    // Enabling single items needs QStandardItemModel, which QComboBox uses by default. The cast is
    // not checked, so a picker passed here must keep a model of that type.
    auto *model = qobject_cast<QStandardItemModel *>(picker.model());
    // Unequal counts make `same` false from the start, so no index beyond either list is read.
    for (qsizetype index = 0; same && index < items.size(); ++index) {
        same = picker.itemText(int(index)) == items[index].title && picker.itemData(int(index)).toString() == items[index].value
               && model->item(int(index))->isEnabled() == items[index].enabled;
    }
    if (!same) {
        picker.clear();
        for (const PickerItem &item : items) {
            picker.addItem(item.title, item.value);
            model->item(picker.count() - 1)->setEnabled(item.enabled);
        }
    }
    // Done even when the items were kept, since the saved value may have changed alone. A value
    // without an item gives -1, which leaves nothing current; the "Unavailable selection" items
    // prevent that for saved ids the catalog lacks.
    picker.setCurrentIndex(picker.findData(value));
}
}

// All three rows are built before the first refresh(), which writes to their widgets without
// checking them.
HostedTranscriptionSettings::HostedTranscriptionSettings(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_store(session.hostedProviders())
    , m_refresh(new ViewRefresh(*this, [this] { refresh(); }))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeCatalogRows());
    layout->addWidget(makeNoCatalogRow(context));
    layout->addWidget(makeErrorRow());

    // These signals cover what refresh() reads: preferences and account from the session; catalog,
    // loading state and error from the store. A further source needs its own watch, or the section
    // goes stale.
    m_refresh->watch(&m_session, &ProductSession::changed);
    m_refresh->watch(&m_store, &HostedProviderCatalogStore::catalogChanged);
    m_refresh->watch(&m_store, &HostedProviderCatalogStore::isLoadingChanged);
    m_refresh->watch(&m_store, &HostedProviderCatalogStore::errorMessageChanged);
    refresh();
}

// Builds both forms of the provider row, the picker and the text with its button; refresh()
// decides which one shows. The widgets are made once and last as long as the section.
QWidget *HostedTranscriptionSettings::makeCatalogRows()
{
    m_catalogRows = new QWidget;
    m_providerPicker = picker(QStringLiteral("Transcription provider"));
    m_providerPicker->setObjectName(QStringLiteral("provider"));
    m_providerText = wrappedSmallText();
    // Only the secondary look of the helper is kept: the provider's name stands in for a picker,
    // so it gets the body size and stays on one line.
    m_providerText->setFont(productFont(ProductMetrics::body));
    m_providerText->setWordWrap(false);
    m_providerRecommended = new QPushButton(QStringLiteral("Use recommended"));
    m_providerRecommended->setObjectName(QStringLiteral("providerUseRecommended"));
    auto *providerRow = new QWidget;
    // A hidden item takes no spacing: the picker, or the text and its button, end the row.
    auto *provider = paddedRow(providerRow, kProviderSpacing);
    provider->addWidget(new QLabel(QStringLiteral("Provider")));
    provider->addSpacing(kHostedTranscriptionSettingsMinimumGap - kProviderSpacing);
    provider->addStretch(1);
    provider->addWidget(m_providerPicker);
    provider->addWidget(m_providerText);
    provider->addWidget(m_providerRecommended);

    m_modelPicker = picker(QStringLiteral("Transcription model"));
    m_modelPicker->setObjectName(QStringLiteral("model"));
    auto *modelRow = new QWidget;
    auto *model = paddedRow(modelRow, 0);
    model->addWidget(new QLabel(QStringLiteral("Model")));
    model->addSpacing(kHostedTranscriptionSettingsMinimumGap);
    model->addStretch(1);
    model->addWidget(m_modelPicker);

    m_detail = wrappedSmallText();
    m_detail->setObjectName(QStringLiteral("providerDetail"));
    // No top margin, as the model row above already ends with its own padding.
    m_detail->setContentsMargins(padding, 0, padding, padding);

    auto *layout = new QVBoxLayout(m_catalogRows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(providerRow);
    layout->addWidget(new ProductDivider);
    layout->addWidget(modelRow);
    layout->addWidget(m_detail);

    // QComboBox emits activated only for a choice by the user, so the index set by present() is
    // never written back to the preferences.
    connect(m_providerPicker, &QComboBox::activated, this, [this](int index) {
        providerSelection().set(m_providerPicker->itemData(index).toString());
        // The picker has already moved to the chosen item. If the write is refused, this refresh
        // brings it back to the saved value.
        m_refresh->request();
    });
    // Writes the model alone, so a model can be saved while the provider stays on Recommended.
    connect(m_modelPicker, &QComboBox::activated, this, [this](int index) {
        modelSelection().set(m_modelPicker->itemData(index).toString());
        m_refresh->request();
    });
    connect(m_providerRecommended, &QPushButton::clicked, this, &HostedTranscriptionSettings::useRecommended);
    return m_catalogRows;
}

QWidget *HostedTranscriptionSettings::makeNoCatalogRow(const ViewContext &context)
{
    m_noCatalogRow = new QWidget;
    m_indicator = new ProductActivityIndicator(kIndicatorDiameter, context);
    m_indicator->setFixedSize(kIndicatorDiameter, kIndicatorDiameter);
    m_indicator->setAccessibleName(QStringLiteral("Loading transcription models"));
    m_status = wrappedSmallText();
    m_status->setObjectName(QStringLiteral("catalogStatus"));
    m_status->setFont(productFont(ProductMetrics::body));
    m_statusRecommended = new QPushButton(QStringLiteral("Use recommended"));
    m_statusRecommended->setObjectName(QStringLiteral("useRecommended"));
    auto *row = paddedRow(m_noCatalogRow, kLoadingSpacing);
    row->addWidget(m_indicator);
    // The stretch gives the status text all the spare width, which keeps the button at the right
    // edge and lets long text wrap.
    row->addWidget(m_status, 1);
    row->addSpacing(kHostedTranscriptionSettingsMinimumGap - kLoadingSpacing);
    row->addWidget(m_statusRecommended);
    connect(m_statusRecommended, &QPushButton::clicked, this, &HostedTranscriptionSettings::useRecommended);
    return m_noCatalogRow;
}

QWidget *HostedTranscriptionSettings::makeErrorRow()
{
    m_errorRow = new QWidget;
    m_error = wrappedSmallText();
    m_error->setObjectName(QStringLiteral("catalogError"));
    m_retry = new QPushButton(QStringLiteral("Retry"));
    m_retry->setObjectName(QStringLiteral("retry"));
    auto *row = paddedRow(m_errorRow, kErrorSpacing);
    row->addWidget(m_error, 1);
    row->addWidget(m_retry);
    // No refresh is requested here: the store's watched signals bring any new loading state,
    // catalog or error to the section.
    connect(m_retry, &QPushButton::clicked, this, [this] { m_store.refresh(true); });
    return m_errorRow;
}

// Resolved anew at each call from the current catalog and preferences; the result is a copy that
// does not follow later changes.
std::optional<Provider> HostedTranscriptionSettings::provider() const
{
    return resolvedProvider(m_store.catalog(), m_session.preferences());
}

HostedSelectionBinding HostedTranscriptionSettings::providerSelection() const
{
    return HostedSelectionBinding(m_session, HostedSelectionBinding::Field::provider);
}

HostedSelectionBinding HostedTranscriptionSettings::modelSelection() const
{
    return HostedSelectionBinding(m_session, HostedSelectionBinding::Field::model);
}

// Clearing the provider also clears the model in the same write, so one call resets both, even
// when only a model was saved.
void HostedTranscriptionSettings::useRecommended()
{
    providerSelection().set(QString());
    m_refresh->request();
}

void HostedTranscriptionSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window coming back from the window system's hiding is no new showing of the section.
    if (!event->spontaneous())
        m_store.refresh(true);
}

void HostedTranscriptionSettings::refresh()
{
    const ProductPreferences &preferences = m_session.preferences();
    const std::optional<HostedProviderCatalog> &catalog = m_store.catalog();
    // Exactly one of the two parts is visible. Only that one is filled below; the other keeps its
    // old contents until a refresh shows it again.
    m_catalogRows->setVisible(catalog.has_value());
    m_noCatalogRow->setVisible(!catalog);
    if (catalog) {
        // Resolved once, so that the provider text, the model list and the detail line agree
        // within one refresh.
        const std::optional<Provider> current = provider();
        const bool choosesProvider = catalog->supportsSelection;
        m_providerPicker->setVisible(choosesProvider);
        m_providerText->setVisible(!choosesProvider);
        // Stands in for the picker's Recommended item, which is out of reach here. A saved model
        // alone does not bring it up, as the model picker has its own Recommended item.
        m_providerRecommended->setVisible(!choosesProvider && preferences.hostedProvider);
        if (choosesProvider)
            present(*m_providerPicker, providerItems(*catalog, preferences), providerSelection().get());
        else
            m_providerText->setText(hostedTranscription::providerText(current));
        present(*m_modelPicker, modelItems(current, preferences), modelSelection().get());
        // A disabled picker still shows its current item, so the saved model stays readable while
        // the provider is not ready or missing.
        m_modelPicker->setEnabled(modelPickerEnabled(current));
        m_detail->setText(hostedTranscription::detailLine(current));
    } else {
        m_indicator->setVisible(m_store.isLoading());
        m_status->setText(withoutCatalogText(m_store.isLoading(), m_session.account().isSignedIn, preferences));
        // Here a saved model is enough, unlike beside the provider text, because no picker is on
        // show to clear it.
        m_statusRecommended->setVisible(hasSavedChoice(preferences));
    }
    // Independent of the branch above: an error can stand below a loaded catalog as well as below
    // the status row.
    m_errorRow->setVisible(m_store.errorMessage().has_value());
    m_error->setText(m_store.errorMessage().value_or(QString()));
}
