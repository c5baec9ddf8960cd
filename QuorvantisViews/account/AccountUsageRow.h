// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisProduct/account/ProductAccountUsageController.h>

#include <QWidget>

#include <optional>

class QLabel;
class QSpacerItem;
class SecondaryLabel;
class TintedSymbolCache;

// The profile menu's usage row: the "gauge.with.dots.needle.33percent" symbol in a 16 px column,
// "Usage", and the allowance left at the trailing end, padded 8 px; its tooltip explains the
// allowance. While shown it loads the usage once per generation of the controller: a load starts
// when the row is shown and again when the generation moves on, and is cancelled when the row
// hides or the generation moves on. Hidden, it loads nothing.
class AccountUsageRow final : public QWidget {
    Q_OBJECT

public:
    AccountUsageRow(ProductAccountUsageController &usage, TintedSymbolCache &symbols, QWidget *parent = nullptr);
    ~AccountUsageRow() override;

    // The trailing text for `state`.
    static QString label(const ProductAccountUsageController::State &state);
    // The tooltip for `state`: the usage's detail while one is shown.
    static QString toolTip(const ProductAccountUsageController::State &state);

    QString labelText() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void present();
    void startLoad();
    void cancelLoad();

    ProductAccountUsageController &m_usage;
    TintedSymbolCache &m_symbols;
    QSpacerItem *m_symbolColumn;
    SecondaryLabel *m_label;
    std::optional<CancellationSource> m_load;
};
